#include "ui/dialogs/transcription_section.h"

#include "core/audio/ogg_opus.h"
#include "core/base/errors.h"
#include "core/base/text.h"
#include "core/storage/settings.h"
#include "ui/dialogs/settings_parts.h"
#include "ui/shared/panel_widgets.h"
#include "ui/shared/theme.h"
#include "ui/shared/widgets.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace vorela {

using namespace settings_parts;

namespace {

const QString &kPassed = settings_parts::kPassedMark;
const QString &kFailed = settings_parts::kFailedMark;

QString textIn(const Json &obj, const char *key) {
    const auto it = obj.find(key);
    return it != obj.end() && it->is_string() ? fromStd(it->get<std::string>()) : QString();
}

} // namespace

TranscriptionSection::TranscriptionSection(const Settings &settings, bool keyUnread,
                                           AsrLimits limits, QWidget *parent)
    : QWidget(parent), m_keyUnread(keyUnread), m_limits(std::move(limits)) {
    setObjectName(QStringLiteral("transcriptionSection"));
    const Json asr = settings.asr();
    m_own = settings.ownAsr();
    m_language = textIn(asr, "language");

    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(10);
    col->addWidget(heading(QStringLiteral("转写")));
    col->addWidget(line(QStringLiteral("录音先在这一步转成文字，再交给上面的模型整理。")));
    auto *choices = new QButtonGroup(this);
    m_cloudChoice = new QRadioButton(QStringLiteral("阿禾云端"));
    m_ownChoice = new QRadioButton(QStringLiteral("自己的转写服务"));
    m_cloudChoice->setObjectName(QStringLiteral("asrCloud"));
    m_ownChoice->setObjectName(QStringLiteral("asrOwn"));
    choices->addButton(m_cloudChoice);
    choices->addButton(m_ownChoice);
    col->addWidget(m_cloudChoice);
    col->addWidget(line(QStringLiteral("不用设置，拉下来的录音自动转成文字。")));
    col->addWidget(m_ownChoice);
    col->addWidget(line(QStringLiteral(
        "OpenAI 兼容的转写接口：本机的 whisper.cpp、speaches、LocalAI，或 Groq、OpenAI。")));
    connect(m_cloudChoice, &QRadioButton::clicked, this, [this] { setOwn(false); });
    connect(m_ownChoice, &QRadioButton::clicked, this, [this] { setOwn(true); });

    m_fields = new QWidget;
    auto *fields = new QVBoxLayout(m_fields);
    fields->setContentsMargins(0, 4, 0, 4);
    fields->setSpacing(10);
    m_base = field(textIn(asr, "base"));
    m_base->setObjectName(QStringLiteral("asrBase"));
    m_base->setPlaceholderText(QStringLiteral("http://127.0.0.1:8080/v1"));
    labelled(fields, QStringLiteral("地址（OpenAI 兼容，到 /v1 为止）"), m_base);
    m_model = field(textIn(asr, "model"));
    m_model->setObjectName(QStringLiteral("asrModel"));
    m_model->setPlaceholderText(QStringLiteral("whisper-1"));
    labelled(fields, QStringLiteral("模型"), m_model);
    m_key = field(settings.asrKey().value_or(QString()));
    m_key->setObjectName(QStringLiteral("asrKey"));
    m_key->setEchoMode(QLineEdit::Password);
    QVBoxLayout *keyBox =
        labelled(fields, QStringLiteral("API key（本机的服务不用，可以留空）"), m_key);
    if (keyUnread)
        keyBox->addWidget(line(QStringLiteral("存着的 key 这次没读到；留空就保留原来的。")));

    auto *testRow = new QHBoxLayout;
    m_test = textButton(QStringLiteral("试一下"), K::coral);
    m_test->setObjectName(QStringLiteral("asrTest"));
    connect(m_test, &QPushButton::clicked, this, [this] { test(); });
    testRow->addWidget(m_test, 0, Qt::AlignTop | Qt::AlignLeft);
    testRow->setAlignment(Qt::AlignLeft);
    m_testIcon = new QLabel;
    m_testIcon->setFixedSize(16, 20);
    m_testIcon->setAlignment(Qt::AlignHCenter | Qt::AlignBottom);
    m_testIcon->hide();
    testRow->addSpacing(4);
    testRow->addWidget(m_testIcon, 0, Qt::AlignTop);
    m_testLabel = new ElidedLabel({}, K::font(13), K::inkSoft, 3);
    testRow->addWidget(m_testLabel, 1);
    fields->addLayout(testRow);
    col->addWidget(m_fields);

    m_where = line(QString());
    m_where->setObjectName(QStringLiteral("asrWhere"));
    col->addWidget(m_where);
    refresh();
}

void TranscriptionSection::setOwn(bool own) {
    m_own = own;
    refresh();
}

Json TranscriptionSection::asrSettings() const {
    QString base = trim(m_base->text());
    while (base.endsWith(u'/'))
        base.chop(1);
    return Json{{"own", m_own},
                {"base", toStd(base)},
                {"model", toStd(trim(m_model->text()))},
                {"language", toStd(m_language)}};
}

QString TranscriptionSection::key() const {
    return trim(m_key->text());
}

void TranscriptionSection::saveInto(Settings &settings) const {
    const Json asr = asrSettings();
    settings.setAsr(m_own, textIn(asr, "base"), textIn(asr, "model"), m_language);
    if (!key().isEmpty())
        settings.setAsrKey(key());
    else if (!m_keyUnread)
        settings.clearAsrKey();
}

QString TranscriptionSection::whereLine() const {
    if (!m_own)
        return QStringLiteral("录音会上传到阿禾云端转写，转完云端就删掉；声音文件留在这台设备上。");
    return QStringLiteral("录音从这台设备直接发到上面填的地址，不经过阿禾；原始录音存进资料文件夹"
                          "的「录音」里。");
}

void TranscriptionSection::refresh() {
    m_cloudChoice->setChecked(!m_own);
    m_ownChoice->setChecked(m_own);
    m_fields->setVisible(m_own);
    m_where->setText(whereLine());
    setEnabledKeepingFocus(m_test, !m_testing);
    m_test->setText(m_testing ? QStringLiteral("在试…") : QStringLiteral("试一下"));
    settings_parts::showTestResult(m_testIcon, m_testLabel, m_testResult, devicePixelRatioF());
}

QCoro::Task<> TranscriptionSection::test() {
    if (m_testing)
        co_return;
    QPointer<TranscriptionSection> self(this);
    m_testing = true;
    m_testResult.reset();
    refresh();

    // The values on screen, saved or not, with a client of the test's own.
    Json settings = asrSettings();
    settings["key"] = jstr(key());
    auto client = std::make_unique<Asr>([settings] { return settings; }, m_limits);
    QString result;
    try {
        // Named first: g++ 12 can destroy a temporary inside a co_await expression twice.
        const QByteArray silence = opusSilence(1000);
        const QString name = QStringLiteral("vorela-test");
        const QList<AsrSegment> segments = co_await client->transcribePiece(name, silence, 1.0);
        QStringList said;
        for (const AsrSegment &s : segments)
            said << s.text;
        result = said.isEmpty()
                     ? kPassed + QStringLiteral(" 通了（送去的是一秒静音，没听出字，这是对的）")
                     : kPassed + QStringLiteral(" 通了，听到：") + said.join(u' ');
    } catch (const std::exception &e) {
        result = kFailed + u' ' +
                 (Asr::refusedKey(e) ? QStringLiteral("转写服务的 API key 不对，换一个再试")
                                     : errorText(e));
    }
    if (!self)
        co_return;
    m_testResult = result;
    m_testing = false;
    refresh();
}

} // namespace vorela
