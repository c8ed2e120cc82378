#pragma once
// Callables that compare equal by (owning object, function), so that a handler built afresh
// for the same object and member function matches, and removes, the stored one.
#include <cstring>
#include <functional>
#include <typeindex>
#include <utility>

namespace Quaverly::Utils {

template <class... Args>
class Delegate {
public:
    Delegate() = default;
    Delegate(std::nullptr_t) {}

    // A member function of an object: identity is (object, member function).
    template <class C>
    Delegate(C* owner, void (C::*method)(Args...))
        : ownerPtr(owner), identityType(typeid(method)), call([owner, method](Args... a) { (owner->*method)(a...); }) {
        static_assert(sizeof(method) <= sizeof(identityBytes));
        std::memcpy(identityBytes, &method, sizeof(method));
        identitySize = sizeof(method);
    }

    // A free function: identity is the function.
    Delegate(void (*function)(Args...))
        : identityType(typeid(function)), call(function) {
        std::memcpy(identityBytes, &function, sizeof(function));
        identitySize = sizeof(function);
    }

    // Any callable with an explicit owner and a tag that names the function (a lambda that
    // must be removable later is given the same owner and tag again).
    template <class F>
    static Delegate Bind(const void* owner, const void* tag, F&& f) {
        Delegate d;
        d.ownerPtr = owner;
        d.identityType = typeid(void*);
        std::memcpy(d.identityBytes, &tag, sizeof(tag));
        d.identitySize = sizeof(tag);
        d.call = std::forward<F>(f);
        return d;
    }

    void operator()(Args... args) const {
        if (call) call(args...);
    }
    explicit operator bool() const { return static_cast<bool>(call); }
    const void* Owner() const { return ownerPtr; }

    friend bool operator==(const Delegate& a, const Delegate& b) {
        if (!a.call || !b.call) return !a.call && !b.call;
        return a.ownerPtr == b.ownerPtr && a.identityType == b.identityType && a.identitySize == b.identitySize &&
               std::memcmp(a.identityBytes, b.identityBytes, a.identitySize) == 0;
    }

private:
    const void* ownerPtr = nullptr;
    std::type_index identityType = typeid(void);
    unsigned char identityBytes[2 * sizeof(void*)] = {};
    size_t identitySize = 0;
    std::function<void(Args...)> call;
};

// A callable without arguments or result.
using Callback = Delegate<>;

}  // namespace Quaverly::Utils
