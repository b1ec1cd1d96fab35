#pragma once
// The disc catalogue CDPlayer.ini: one section per disc, named by its serial.
// Every access opens the file, reads or writes, and closes it again.

#include "platform/PrivateProfile.h"
