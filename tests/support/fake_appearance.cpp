#include "support/fake_appearance.h"

// Header-only double; its meta-object is compiled with this unit.
