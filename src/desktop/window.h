// window: the desktop's half of the platform layer (window.cpp), beyond the sys_init and
// sys_close that sys.h declares.
#pragma once

// The GLFW key of a key name of the core's key table (sys/keys.h), or GLFW_KEY_UNKNOWN (-1) for a
// name the window does not know.
int window_keyCode(const char* name);
