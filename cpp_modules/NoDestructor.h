#pragma once
// A T in the static storage of the image that holds it, built once and never destroyed by the C++ runtime:
// it stays usable while other statics are torn down at exit or at unload, and its memory goes with the
// image. Meant for function-local statics (`static NoDestructor<T> x(args);`), whose construction the
// language makes thread-safe. Its own destructor is trivial, so none is registered to run at exit.
#include <new>
#include <utility>

template <typename T>
class NoDestructor {
public:
    template <typename... Args>
    explicit NoDestructor(Args&&... args)
    {
        new (storage_) T(std::forward<Args>(args)...);
    }
    NoDestructor(const NoDestructor&) = delete;
    NoDestructor& operator=(const NoDestructor&) = delete;

    T* get() { return std::launder(reinterpret_cast<T*>(storage_)); }
    T& operator*() { return *get(); }
    T* operator->() { return get(); }

private:
    alignas(T) unsigned char storage_[sizeof(T)];
};
