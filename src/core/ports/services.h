#pragma once
// The outside services the app runs on, in one value: made once by the program's main (the
// platform's implementations), by the demo and by tests (fakes), and handed down through
// start-up to whoever needs each one. Nothing is owned here: whoever fills it in keeps every
// service alive for as long as anything made from it runs. Start-up uses the radio and the
// credential store, the window the desktop and the audio player, the tray the notifier and
// the login entry; a program without a tray (the demo) may leave those two out.

namespace vorela {

class AudioPlayer;
class BleCentral;
class CredentialStore;
class Desktop;
class LoginItem;
class Notifier;

struct Services {
    // The Bluetooth radio the card links run on.
    BleCentral *ble = nullptr;
    // Where the secrets are kept unless the user chose the private secret file.
    CredentialStore *credentials = nullptr;
    // Opening, showing and handing over files; the clipboard.
    Desktop *desktop = nullptr;
    // The sound of the player.
    AudioPlayer *audio = nullptr;
    // Notices outside the window.
    Notifier *notifier = nullptr;
    // Starting the app when the user logs in.
    LoginItem *loginItem = nullptr;
};

} // namespace vorela
