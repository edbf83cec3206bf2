#include "support/sources.h"

ScopedRandomSource::ScopedRandomSource(int (*source)(int max)) : previous_(sys_randomSource()) {
    sys_setRandomSource(source);
}

ScopedRandomSource::~ScopedRandomSource() { sys_setRandomSource(previous_); }

ScopedInputSource::ScopedInputSource(bool (*isDown)(Input input)) : previous_(sys_inputSource()) {
    sys_setInputSource(isDown);
}

ScopedInputSource::~ScopedInputSource() { sys_setInputSource(previous_); }
