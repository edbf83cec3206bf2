/*
 * Each constructor saves the installed source with its user pointer before replacing both, and the
 * destructor puts them back. Scopes on one state must therefore end in reverse order, before the
 * state does.
 */
#include "support/sources.h"

ScopedRandomSource::ScopedRandomSource(SysState* sys, int (*source)(void* user, int max), void* user)
    : sys_(sys), previous_(sys_randomSource(sys)) {
    sys_setRandomSource(sys, source, user);
}

ScopedRandomSource::~ScopedRandomSource() { sys_setRandomSource(sys_, previous_.draw, previous_.user); }

ScopedInputSource::ScopedInputSource(SysState* sys, bool (*isDown)(void* user, Input input), void* user)
    : sys_(sys), previous_(sys_inputSource(sys)) {
    sys_setInputSource(sys, isDown, user);
}

ScopedInputSource::~ScopedInputSource() { sys_setInputSource(sys_, previous_.isDown, previous_.user); }
