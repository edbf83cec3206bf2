// Scoped installation of the two inputs the rules read, the random source and the key source,
// so that a test that fails half-way still leaves the defaults for the next test.
#pragma once

#include "sys/sys.h"

// While alive, sys_randint on `sys` asks `source(user, max)` (null: the generator); when it
// dies, the source set before it is put back.
class ScopedRandomSource {
public:
    ScopedRandomSource(SysState* sys, int (*source)(void* user, int max), void* user = nullptr);
    ~ScopedRandomSource();
    ScopedRandomSource(const ScopedRandomSource&) = delete;
    ScopedRandomSource& operator=(const ScopedRandomSource&) = delete;

private:
    SysState* sys_;
    SysRandomSource previous_;
};

// While alive, sys_update on `sys` asks `isDown(user, input)` (null: the keyboard, which is the
// headless platform's in tests, so every key reads as up); when it dies, the source set before it
// is put back.
class ScopedInputSource {
public:
    ScopedInputSource(SysState* sys, bool (*isDown)(void* user, Input input), void* user = nullptr);
    ~ScopedInputSource();
    ScopedInputSource(const ScopedInputSource&) = delete;
    ScopedInputSource& operator=(const ScopedInputSource&) = delete;

private:
    SysState* sys_;
    SysInputSource previous_;
};
