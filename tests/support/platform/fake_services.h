#pragma once
// Every outside service as a fake, owned together and handed out as one Services value: a
// radio with no card near (a test adds simulated cards to `ble`, or hands in a central of
// its own), secrets in memory, a recording desktop, a silent player, notices kept in a list
// and a login entry in memory.

#include "core/ports/services.h"
#include "support/card/fake_ble_central.h"
#include "support/platform/fake_audio_player.h"
#include "support/platform/fake_credential_store.h"
#include "support/platform/fake_desktop.h"
#include "support/platform/fake_login_item.h"
#include "support/platform/fake_notifier.h"

namespace vorela::test {

struct FakeServices {
    FakeBleCentral ble;
    FakeCredentialStore credentials;
    FakeDesktop desktop;
    FakeAudioPlayer audio;
    FakeNotifier notifier;
    FakeLoginItem loginItem;

    Services services() {
        Services s;
        s.ble = &ble;
        s.credentials = &credentials;
        s.desktop = &desktop;
        s.audio = &audio;
        s.notifier = &notifier;
        s.loginItem = &loginItem;
        return s;
    }
};

} // namespace vorela::test
