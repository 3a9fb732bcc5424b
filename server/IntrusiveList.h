#pragma once

#include <QtGlobal>

// A doubly linked list whose links live inside the items: putting an item in or taking it out
// allocates nothing and takes constant time, and an item knows whether it is in. Thousands of
// connections sit in such lists (all of them, those still to log in), so the lists cost no
// memory of their own.
struct ListHook {
    void *prev = nullptr;
    void *next = nullptr;
    bool linked = false;
};

template <typename T, ListHook T::*Hook>
class IntrusiveList
{
public:
    IntrusiveList() = default;
    IntrusiveList(const IntrusiveList &) = delete;
    IntrusiveList &operator=(const IntrusiveList &) = delete;

    bool empty() const { return head_ == nullptr; }
    int size() const { return size_; }
    T *front() const { return head_; }
    static T *next(const T *item) { return static_cast<T *>((item->*Hook).next); }
    static bool contains(const T *item) { return (item->*Hook).linked; }

    void pushBack(T *item)
    {
        ListHook &hook = item->*Hook;
        if (hook.linked)
            return;
        hook.linked = true;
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
        ListHook &hook = item->*Hook;
        if (!hook.linked)
            return;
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
