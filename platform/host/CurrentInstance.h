// The "one current instance" rule of the host firmware's service providers: the service tables
// carry no context, so each provider class keeps a chain of its live objects, the newest first,
// and serves calls from the newest. Destroying any object unlinks it, whatever the order.
#pragma once

namespace host {

template <typename T> class CurrentInstance {
public:
    CurrentInstance(const CurrentInstance&) = delete;
    CurrentInstance& operator=(const CurrentInstance&) = delete;

protected:
    CurrentInstance() : older_(Newest()) { Head() = this; }
    ~CurrentInstance() {
        for (CurrentInstance** link = &Head(); *link != nullptr; link = &(*link)->older_) {
            if (*link == this) {
                *link = older_;
                return;
            }
        }
    }

    static T* Newest() { return static_cast<T*>(Head()); }

private:
    static CurrentInstance*& Head() {
        static CurrentInstance* newest = nullptr;
        return newest;
    }

    CurrentInstance* older_;
};

} // namespace host
