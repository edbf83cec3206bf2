// continue: a game carried in from its recording (made on the desktop or in the page) and played
// on as if it had never stopped. The recording is played through the rules to its last step, as
// --verify plays it, in the session that then goes on with it live; what is played from then on
// is recorded at the end of that very recording, with no marker between, so that the whole reads
// and verifies as one game however often it is carried.
// Depends on playback (the player), session, record.
#pragma once

#include <string>

#include "record/record.h"

struct Session;

// Plays the recording at `path` in `session` (fresh: no game started in it) and goes on with its
// game live (session_continue), under `options`; the screens run around it when the session had
// them on. False, with `why` set to the reason as --verify words it ("PATH: ..."), when the
// recording does not verify, was recorded by other rules, holds no game begun from a new game, or
// holds one that has ended; the session then holds no game to play.
bool record_continueGame(Session* session, const char* path, RecordOptions options, std::string* why);
