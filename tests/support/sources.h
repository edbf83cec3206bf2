// Scoped installation of the two inputs the rules read, the random source and the key source,
// so that a test that fails half-way still leaves the defaults for the next test.
#pragma once

#include "sys/sys.h"

// While alive, sys_randint asks `source` (null: rand()); when it dies, the source set before it
// is put back.
class ScopedRandomSource {
public:
    explicit ScopedRandomSource(int (*source)(int max));
    ~ScopedRandomSource();
    ScopedRandomSource(const ScopedRandomSource&) = delete;
    ScopedRandomSource& operator=(const ScopedRandomSource&) = delete;

private:
    int (*previous_)(int max);
};

// While alive, sys_update asks `isDown` (null: the keyboard, which is unset in tests, so every
// key reads as up); when it dies, the source set before it is put back.
class ScopedInputSource {
public:
    explicit ScopedInputSource(bool (*isDown)(Input input));
    ~ScopedInputSource();
    ScopedInputSource(const ScopedInputSource&) = delete;
    ScopedInputSource& operator=(const ScopedInputSource&) = delete;

private:
    bool (*previous_)(Input input);
};
