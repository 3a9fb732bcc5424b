#pragma once

#include <QtGlobal>

// A doubly linked list whose links live inside the items: putting an item in or taking it out
// allocates nothing and takes constant time. Thousands of connections sit in such lists (all
// of them, those still to log in), so the lists cost no memory of their own.
struct ListHook {
    void *prev = nullptr;
    void *next = nullptr;
};

template <typename T, ListHook T::*Hook>
class IntrusiveList {
public:
    IntrusiveList() = default;
    IntrusiveList(const IntrusiveList &) = delete;
    IntrusiveList &operator=(const IntrusiveList &) = delete;

    bool empty() const { return head_ == nullptr; }
    int size() const { return size_; }
    T *front() const { return head_; }
    static T *next(const T *item) { return static_cast<T *>((item->*Hook).next); }
    bool contains(const T *item) const { return (item->*Hook).prev != nullptr || head_ == item; }

    void pushBack(T *item)
    {
        if (contains(item))
            return;
        ListHook &hook = item->*Hook;
        hook.prev = tail_;
        hook.next = nullptr;
        if (tail_)
            (tail_->*Hook).next = item;
        else
            head_ = item;
        tail_ = item;
        ++size_;
    }

    void remove(T *item)
    {
        if (!contains(item))
            return;
        ListHook &hook = item->*Hook;
        T *prev = static_cast<T *>(hook.prev);
        T *next = static_cast<T *>(hook.next);
        if (prev)
            (prev->*Hook).next = next;
        else
            head_ = next;
        if (next)
            (next->*Hook).prev = prev;
        else
            tail_ = prev;
        hook = ListHook{};
        --size_;
    }

private:
    T *head_ = nullptr;
    T *tail_ = nullptr;
    int size_ = 0;
};
