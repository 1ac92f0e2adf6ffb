#pragma once
// The settings dialog's "转写" section: whether recordings become text at the maker's cloud or
// at the user's own OpenAI-compatible transcription service (address, model, API key, which
// may stay empty for a service on this machine), a test that sends one second of silence to
// the values on screen, and a line saying where recordings go. Edits are held until the
// dialog saves them (saveInto).

#include "core/storage/json.h"
#include "core/sync/asr.h"

#include <QCoro/QCoroTask>
#include <QWidget>
#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace vorela {

class ElidedLabel;
class Settings;

class TranscriptionSection : public QWidget {
    Q_OBJECT
public:
    // keyUnread: the stored key could not be read (an empty key field then keeps it).
    // limits: the time limits of the test's request.
    TranscriptionSection(const Settings &settings, bool keyUnread, AsrLimits limits,
                         QWidget *parent = nullptr);

    bool own() const { return m_own; }
    void setOwn(bool own);
    // {"own", "base", "model", "language"}: the fields trimmed, the base without trailing
    // slashes, the language as the settings had it.
    Json asrSettings() const;
    QString key() const;
    // Puts the section's values into the settings: "asr" and its key (an emptied key field
    // removes the key, unless the stored one could not be read).
    void saveInto(Settings &settings) const;

    QLineEdit *baseField() const { return m_base; }
    QLineEdit *modelField() const { return m_model; }
    QLineEdit *keyField() const { return m_key; }
    QPushButton *testButton() const { return m_test; }
    QWidget *ownFields() const { return m_fields; }
    bool testing() const { return m_testing; }
    std::optional<QString> testResult() const { return m_testResult; }
    // Where recordings go with the choice on screen.
    QString whereLine() const;

    // Sends one second of silence to the service on screen; the result starts with ✅ or ❌.
    QCoro::Task<> test();

private:
    void refresh();

    bool m_own = false;
    bool m_keyUnread = false;
    QString m_language;
    AsrLimits m_limits;
    bool m_testing = false;
    std::optional<QString> m_testResult;
    QRadioButton *m_cloudChoice;
    QRadioButton *m_ownChoice;
    QWidget *m_fields;
    QLineEdit *m_base;
    QLineEdit *m_model;
    QLineEdit *m_key;
    QPushButton *m_test;
    QLabel *m_testIcon;
    ElidedLabel *m_testLabel;
    QLabel *m_where;
};

} // namespace vorela
