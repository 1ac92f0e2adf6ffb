#include "core/ports/audio_player.h"

// The interface has no code of its own; its meta-object is compiled with this unit.
