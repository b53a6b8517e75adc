// Bounded first-in-first-out queue that drops its oldest element when full
// and counts what it dropped. It does no locking; each queue in the link has
// its own mutex.
#pragma once

#include <cstddef>
#include <deque>
#include <utility>

namespace devlink {

template <typename T>
class sizedQueue {
public:
    explicit sizedQueue(std::size_t bound) : _bound(bound) {}
    virtual ~sizedQueue() = default;

    void push(T element) {
        if (_elements.size() >= _bound) {
            ++_dropped;
            _elements.pop_front();
        }
        _elements.push_back(std::move(element));
    }
    bool empty() const { return _elements.empty(); }
    std::size_t size() const { return _elements.size(); }
    std::size_t bound() const { return _bound; }
    std::size_t dropped() const { return _dropped; }
    T& front() { return _elements.front(); }
    void pop() { _elements.pop_front(); }
    const std::deque<T>& elements() const { return _elements; }

private:
    std::deque<T> _elements;
    std::size_t _bound;
    std::size_t _dropped = 0;
};

}  // namespace devlink
