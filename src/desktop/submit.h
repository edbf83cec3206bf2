// --submit: recordings sent to a board (murkshoal-board), each file's verdict printed as the
// board gave it. The player's name and secret token are kept in murkshoal.player beside the save
// (the token made once, at random, readable by the player alone); a file the board could not be
// reached for is left as it is, to be submitted again.
#pragma once

#include <vector>

// Submits each file to the board at `url` (http://HOST:PORT, optionally with a path), under
// `name` (null: the name kept in murkshoal.player). Returns the status of the first file, in the
// order given, that was not accepted: 1 refused, 3 recorded by other rules, 4 not submitted (the
// board could not be reached, or its answer was not a board's); 2 for a name or token that cannot
// be had; 0 when all were accepted.
int submit_files(const char* url, const char* name, const std::vector<const char*>& files);
