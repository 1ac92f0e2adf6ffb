#include "support/platform/fake_appearance.h"

// Header-only double; its meta-object is compiled with this unit.
