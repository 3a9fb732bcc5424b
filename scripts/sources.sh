# Sourced by format.sh and lint.sh: the project's own C++ files, NUL-separated, relative to the
# repository root (the current folder). Fuzz seeds are inputs, not sources.
project_sources() {
  find src server tests bench fuzz tools -path fuzz/seeds -prune -o \
       -type f \( -name '*.cpp' -o -name '*.h' \) -print0 | sort -z
}
