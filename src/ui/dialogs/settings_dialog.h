#pragma once
// The settings dialog "设置": which model tidies and answers (the service's relay or an own
// OpenAI-compatible provider, with a connection test), the library folder with its four
// buttons, the rules given to agents, deleting pulled recordings on the card, the cloud
// address, where the secrets are kept (with the secret file offered where no keyring
// answers) and the card line. Edits are held until "保存"; only the test and the folder
// buttons act at once.

#include "core/storage/json.h"
#include "ui/dialogs/settings_parts.h"

#include <QCoro/QCoroTask>
#include <QDialog>
#include <QList>
#include <QPointer>
#include <functional>
#include <optional>

class QButtonGroup;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;

namespace vorela {

class Desktop;
class ElidedLabel;
class Store;
class Syncer;
class TranscriptionSection;

// One preset of the provider chips.
struct Provider {
    QString name;
    QString base;
    QString model;
};
// The chips, in order; the last one, "自定义", has neither base nor model.
const QList<Provider> &providers();

class SettingsDialog : public QDialog {
    Q_OBJECT
public:
    // How a model test's result begins; the dialog draws the mark as an icon.
    static inline const QString &kPassedMark = settings_parts::kPassedMark;
    static inline const QString &kFailedMark = settings_parts::kFailedMark;

    // The library, template and style files open through desktop, which outlives the dialog.
    SettingsDialog(Store *store, Syncer *syncer, Desktop *desktop, QWidget *parent = nullptr);

    // {"own", "provider", "base", "key", "model"} from the fields, trimmed.
    Json llmSettings() const;

    // Dialog state and parts, for the actions and for tests.
    bool own() const { return m_own; }
    void setOwn(bool own);
    QString provider() const { return m_provider; }
    void chooseProvider(const QString &name);
    bool testing() const { return m_testing; }
    std::optional<QString> testResult() const { return m_testResult; }
    QLineEdit *baseField() const { return m_base; }
    QLineEdit *keyField() const { return m_key; }
    QLineEdit *modelField() const { return m_model; }
    // Finding related recordings by meaning through the own provider's embeddings ("embed").
    QCheckBox *embedSwitch() const { return m_embed; }
    QLineEdit *embedModelField() const { return m_embedModel; }
    QLineEdit *libraryField() const { return m_library; }
    QPlainTextEdit *rulesField() const { return m_rules; }
    QCheckBox *deleteSwitch() const { return m_deleteAfter; }
    // Lets Claude Code run shell commands without asking ("agentBash"; off unless saved on).
    QCheckBox *agentBashSwitch() const { return m_agentBash; }
    // The desktop rows: "background", "notify" and "autostart" in the settings map.
    QCheckBox *backgroundSwitch() const { return m_background; }
    QCheckBox *notifySwitch() const { return m_notify; }
    QCheckBox *autostartSwitch() const { return m_autostart; }
    // Shows or hides the background-syncing row, for a program without a tray (closing its
    // window ends it); hidden, the setting is saved as it was.
    void offerBackgroundSync(bool offered);
    QLineEdit *cloudField() const { return m_cloud; }
    // Where the secrets are kept, as the dialog says it; the switch to the secret file (shown
    // only where no keyring answers, or while the file is in use).
    QString secretsLine() const;
    QCheckBox *secretsSwitch() const { return m_secretsInFile; }
    // Shown under the key field while a stored key could not be read.
    QLabel *keyHint() const { return m_keyHint; }
    QPushButton *testButton() const { return m_test; }
    QPushButton *saveButton() const { return m_save; }
    QPushButton *cardButton() const { return m_cardButton; }
    QString cardLine() const;
    // The error of a failed save (a library move), or empty.
    QString saveError() const;
    QWidget *ownSection() const { return m_ownSection; }
    // The "转写" section: the maker's cloud or the user's own transcription service.
    TranscriptionSection *transcription() const { return m_transcription; }

    // Asks for a folder, starting at a path; empty when none was chosen. A file dialog by
    // default; tests give their own.
    using FolderChooser = std::function<QString(QWidget *parent, const QString &start)>;
    void setFolderChooser(FolderChooser chooser) { m_chooseFolder = std::move(chooser); }
    QPushButton *chooseFolderButton() const { return m_chooseButton; }
    // Why the folder chosen last was refused, or empty.
    QString libraryProblem() const;

    // The actions.
    QCoro::Task<> test();
    // Asks for a library folder and puts it into the field, unless it cannot hold one.
    void chooseLibrary();
    QCoro::Task<> save();
    void openLibrary();
    void openTemplates();
    QCoro::Task<> editStyle();
    void reanalyzeAll();
    void pickCard();

private:
    void refresh();

    Store *m_store;
    QPointer<Syncer> m_syncer;
    Desktop *m_desktop;
    bool m_own = false;
    QString m_provider;
    bool m_testing = false;
    bool m_saving = false;
    std::optional<QString> m_testResult;

    QRadioButton *m_relayChoice;
    QRadioButton *m_ownChoice;
    QWidget *m_ownSection;
    QList<QPushButton *> m_chips;
    QLineEdit *m_base;
    QLineEdit *m_key;
    QLineEdit *m_model;
    QCheckBox *m_embed;
    QLineEdit *m_embedModel;
    QWidget *m_embedModelRow;
    QPushButton *m_test;
    QLabel *m_testIcon;
    ElidedLabel *m_testLabel;
    QLineEdit *m_library;
    QPushButton *m_chooseButton;
    QLabel *m_libraryError;
    FolderChooser m_chooseFolder;
    QPlainTextEdit *m_rules;
    QCheckBox *m_agentBash;
    QCheckBox *m_deleteAfter;
    QCheckBox *m_background;
    QCheckBox *m_notify;
    QCheckBox *m_autostart;
    QLineEdit *m_cloud;
    QLabel *m_secrets;
    QCheckBox *m_secretsInFile;
    QLabel *m_keyHint;
    QLabel *m_card;
    QPushButton *m_cardButton;
    QLabel *m_error;
    QPushButton *m_save;
    TranscriptionSection *m_transcription;
};

// Opens the one settings dialog over the window of context (raises it when already open)
// and returns at once.
SettingsDialog *showSettings(QWidget *context, Store *store, Syncer *syncer, Desktop *desktop);

} // namespace vorela
