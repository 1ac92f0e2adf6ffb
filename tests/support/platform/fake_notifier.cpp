#include "support/platform/fake_notifier.h"

// The fake has no code of its own; its meta-object is compiled with this unit.
