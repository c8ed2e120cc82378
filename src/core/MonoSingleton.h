#pragma once
// Game-wide services: created on first use through Instance() and kept until the program ends.
// A service that is a Component is added to the frame loop when it is created.
// Tests call SingletonRegistry::ResetAll() between cases to start from nothing.
#include "platform/Component.h"
#include "platform/Engine.h"

#include <functional>
#include <type_traits>
#include <vector>

namespace Quaverly::Utils {

class SingletonRegistry {
public:
    // Destroys every singleton, newest first.
    static void ResetAll();
    static void Register(void (*destroy)());

private:
    static std::vector<void (*)()>& Destroyers();
};

template <class T>
class MonoSingleton {
public:
    static T& Instance() {
        if (!instance) {
            instance = new T();
            SingletonRegistry::Register(&Destroy);
            if constexpr (std::is_base_of_v<Component, T>) Engine::Instance().AddComponent(instance);
        }
        return *instance;
    }
    static bool Exists() { return instance != nullptr; }
    static void Destroy() {
        T* old = instance;
        instance = nullptr;
        delete old;
    }

protected:
    MonoSingleton() = default;

private:
    static inline T* instance = nullptr;
};

}  // namespace Quaverly::Utils
