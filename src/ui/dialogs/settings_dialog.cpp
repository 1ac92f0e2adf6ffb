#include "ui/dialogs/settings_dialog.h"

#include "core/analysis/llm.h"
#include "core/base/errors.h"
#include "core/base/text.h"
#include "core/ports/credential_store.h"
#include "core/ports/desktop.h"
#include "core/retrieval/embeddings.h"
#include "core/retrieval/handoff.h"
#include "core/storage/store.h"
#include "core/sync/cloud.h"
#include "core/sync/sync.h"
#include "ui/dialogs/card_picker.h"
#include "ui/dialogs/settings_parts.h"
#include "ui/dialogs/transcription_section.h"
#include "ui/shared/centred.h"
#include "ui/shared/panel_widgets.h"
#include "ui/shared/theme.h"
#include "ui/shared/widgets.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace vorela {

using namespace settings_parts;

namespace {

constexpr int kWidth = 560;

QString textIn(const Json &obj, const char *key, const QString &fallback) {
    if (!obj.is_object())
        return fallback;
    const auto it = obj.find(key);
    if (it == obj.end() || !it->is_string())
        return fallback;
    return fromStd(it->get<std::string>());
}

// Re-analyses every finished recording, one after another; outlives the dialog.
QCoro::Task<> reanalyzeAll(QPointer<Syncer> syncer, QStringList stems) {
    for (const QString &stem : stems) {
        if (!syncer)
            co_return;
        try {
            co_await syncer->reanalyze(stem);
        } catch (const std::exception &) {
            // Failures of re-analysis show on the records, not here.
        }
    }
}

} // namespace

const QList<Provider> &providers() {
    static const QList<Provider> list{
        {QStringLiteral("DeepSeek"), QStringLiteral("https://api.deepseek.com/v1"),
         QStringLiteral("deepseek-chat")},
        {QStringLiteral("通义千问"),
         QStringLiteral("https://dashscope.aliyuncs.com/compatible-mode/v1"),
         QStringLiteral("qwen-plus")},
        {QStringLiteral("Kimi"), QStringLiteral("https://api.moonshot.cn/v1"),
         QStringLiteral("moonshot-v1-32k")},
        {QStringLiteral("智谱"), QStringLiteral("https://open.bigmodel.cn/api/paas/v4"),
         QStringLiteral("glm-4-flash")},
        {QStringLiteral("OpenAI"), QStringLiteral("https://api.openai.com/v1"),
         QStringLiteral("gpt-4o-mini")},
        {QStringLiteral("自定义"), QString(), QString()},
    };
    return list;
}

SettingsDialog::SettingsDialog(Store *store, Syncer *syncer, Desktop *desktop, QWidget *parent)
    : QDialog(parent), m_store(store), m_syncer(syncer), m_desktop(desktop) {
    setObjectName(QStringLiteral("settingsDialog"));
    centreOnWindow(this);
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("设置"));
    setStyleSheet(QStringLiteral("QDialog#settingsDialog { background: %1; }"
                                 "QRadioButton, QCheckBox { color: %2; font-size: 14px; }")
                      .arg(K::paper.name(), K::ink.name()));

    // The settings are read as a copy; an absent "llm" counts as an empty map.
    const Settings settings = store->settings();
    const Json llm = settings.llm();
    m_own = llm.contains("own") && llm["own"].is_boolean() && llm["own"].get<bool>();
    m_provider = textIn(llm, "provider", QStringLiteral("DeepSeek"));

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    auto *title = text(QStringLiteral("设置"), K::title(20).font, K::ink);
    title->setContentsMargins(24, 18, 24, 8);
    outer->addWidget(title);
    auto *scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("settingsContent"));
    content->setStyleSheet(
        QStringLiteral("#settingsContent { background: %1; }").arg(K::paper.name()));
    content->setFixedWidth(kWidth);
    auto *col = new QVBoxLayout(content);
    col->setContentsMargins(24, 8, 24, 16);
    col->setSpacing(10);
    scroll->setWidget(content);
    scroll->setFixedWidth(kWidth + 14);
    outer->addWidget(scroll, 1);

    // 1. The model.
    col->addWidget(heading(QStringLiteral("整理用的模型")));
    col->addWidget(line(QStringLiteral("转成文字以后，按类别整理、回答提问用它。")));
    auto *choices = new QButtonGroup(this);
    m_relayChoice = new QRadioButton(QStringLiteral("用阿禾提供的"));
    m_ownChoice = new QRadioButton(QStringLiteral("用我自己的模型"));
    choices->addButton(m_relayChoice);
    choices->addButton(m_ownChoice);
    col->addWidget(m_relayChoice);
    col->addWidget(
        line(QStringLiteral("不用设置，每天有次数上限。内容经阿禾云端转给模型，不留记录。")));
    col->addWidget(m_ownChoice);
    col->addWidget(
        line(QStringLiteral("填你自己的 API key：直接从这台设备调，key 和内容都不经过阿禾。")));
    connect(m_relayChoice, &QRadioButton::clicked, this, [this] { setOwn(false); });
    connect(m_ownChoice, &QRadioButton::clicked, this, [this] { setOwn(true); });

    m_ownSection = new QWidget;
    auto *own = new QVBoxLayout(m_ownSection);
    own->setContentsMargins(0, 4, 0, 4);
    own->setSpacing(10);
    auto *chips = new QHBoxLayout;
    chips->setSpacing(6);
    for (const Provider &p : providers()) {
        auto *chip = pillButton(p.name, K::inkSoft, K::rule, 13, 30);
        chip->setCheckable(true);
        connect(chip, &QPushButton::clicked, this, [this, name = p.name] { chooseProvider(name); });
        chips->addWidget(chip);
        m_chips.append(chip);
    }
    chips->addStretch(1);
    own->addLayout(chips);
    m_base = field(textIn(llm, "base", providers().first().base));
    labelled(own, QStringLiteral("接口地址（OpenAI 兼容，到 /v1 为止）"), m_base);
    m_key = field(textIn(llm, "key", QString()));
    m_key->setEchoMode(QLineEdit::Password);
    QVBoxLayout *keyBox = labelled(own, QStringLiteral("API key"), m_key);
    m_keyHint = line(QStringLiteral("存着的 key 这次没读到（%1）；留空就保留原来的。")
                         .arg(store->secretsInFile() ? QStringLiteral("本机的密钥文件读不出来")
                                                     : QStringLiteral("系统钥匙串没及时回话")));
    m_keyHint->setObjectName(QStringLiteral("keyHint"));
    m_keyHint->setVisible(store->secretUnread(Store::kLlmKeySecret));
    keyBox->addWidget(m_keyHint);
    m_model = field(textIn(llm, "model", QStringLiteral("deepseek-chat")));
    labelled(own, QStringLiteral("模型名"), m_model);
    auto *testRow = new QHBoxLayout;
    m_test = textButton(QStringLiteral("试一下"), K::coral);
    m_test->setObjectName(QStringLiteral("test"));
    connect(m_test, &QPushButton::clicked, this, [this] { test(); });
    testRow->addWidget(m_test, 0, Qt::AlignTop | Qt::AlignLeft);
    testRow->setAlignment(Qt::AlignLeft);
    // The result's mark is drawn: the emoji of the result text need a font few machines have.
    m_testIcon = new QLabel;
    m_testIcon->setObjectName(QStringLiteral("testMark"));
    // Level with the first line of the result text beside it.
    m_testIcon->setFixedSize(16, 20);
    m_testIcon->setAlignment(Qt::AlignHCenter | Qt::AlignBottom);
    m_testIcon->hide();
    testRow->addSpacing(4);
    testRow->addWidget(m_testIcon, 0, Qt::AlignTop);
    m_testLabel = new ElidedLabel({}, K::font(13), K::inkSoft, 3);
    testRow->addWidget(m_testLabel, 1);
    own->addLayout(testRow);
    const EmbedSetting embed = EmbedSetting::of(settings.json());
    m_embed = new QCheckBox(QStringLiteral("用模型服务的向量接口找相关录音"));
    m_embed->setChecked(embed.own);
    own->addWidget(m_embed);
    m_embedModelRow = new QWidget;
    auto *embedRow = new QVBoxLayout(m_embedModelRow);
    embedRow->setContentsMargins(0, 0, 0, 0);
    m_embedModel =
        field(embed.model.isEmpty() ? QStringLiteral("text-embedding-3-small") : embed.model);
    labelled(embedRow, QStringLiteral("向量模型名"), m_embedModel);
    m_embedModelRow->setVisible(embed.own);
    own->addWidget(m_embedModelRow);
    connect(m_embed, &QCheckBox::toggled, m_embedModelRow, &QWidget::setVisible);
    col->addWidget(m_ownSection);

    // 1b. Transcription, beside the model.
    col->addSpacing(8);
    m_transcription = new TranscriptionSection(settings, store->secretUnread(Store::kAsrKeySecret),
                                               syncer ? syncer->limits().asr : AsrLimits{});
    col->addWidget(m_transcription);

    // 2. The library.
    col->addSpacing(8);
    col->addWidget(heading(QStringLiteral("资料文件夹")));
    col->addWidget(line(QStringLiteral(
        "整理好的笔记、逐字稿、录音都在这，是普通文件，不开 App 也能看。「模板」文件夹里改每一类"
        "怎么整理；「改写作风格」写你的口吻，阿禾写文章、朋友圈时照着写。")));
    const QString libraryPath = settings.library();
    m_library = field(store->library()        ? store->library()->path()
                      : libraryPath.isEmpty() ? Library::defaultDir()
                                              : libraryPath);
    auto *pathRow = new QHBoxLayout;
    pathRow->setSpacing(6);
    pathRow->addWidget(m_library, 1);
    m_chooseButton = textButton(QStringLiteral("选文件夹…"), K::ink);
    m_chooseButton->setObjectName(QStringLiteral("chooseLibrary"));
    setButtonIcon(m_chooseButton, PanelIcon::Folder, K::ink, 16);
    connect(m_chooseButton, &QPushButton::clicked, this, &SettingsDialog::chooseLibrary);
    pathRow->addWidget(m_chooseButton);
    col->addLayout(pathRow);
    m_libraryError = text(QString(), K::font(13), K::coral);
    m_libraryError->setObjectName(QStringLiteral("libraryError"));
    m_libraryError->hide();
    col->addWidget(m_libraryError);
    m_chooseFolder = [](QWidget *parent, const QString &start) {
        return QFileDialog::getExistingDirectory(parent, QStringLiteral("选资料文件夹"), start);
    };
    auto *folderRow = new QHBoxLayout;
    folderRow->setSpacing(4);
    auto *open = textButton(QStringLiteral("打开"), K::ink);
    setButtonIcon(open, PanelIcon::Folder, K::ink, 16);
    connect(open, &QPushButton::clicked, this, &SettingsDialog::openLibrary);
    auto *templates = textButton(QStringLiteral("改模板"), K::ink);
    connect(templates, &QPushButton::clicked, this, &SettingsDialog::openTemplates);
    auto *style = textButton(QStringLiteral("改写作风格"), K::ink);
    connect(style, &QPushButton::clicked, this, [this] { editStyle(); });
    auto *redo = textButton(QStringLiteral("全部按模板重新整理"), K::coral);
    connect(redo, &QPushButton::clicked, this, &SettingsDialog::reanalyzeAll);
    for (QPushButton *b : {open, templates, style, redo})
        folderRow->addWidget(b);
    folderRow->addStretch(1);
    col->addLayout(folderRow);

    // 3. The rules.
    col->addSpacing(8);
    col->addWidget(heading(QStringLiteral("整理规则（交给 Agent 时一起给它）")));
    m_rules = new QPlainTextEdit(rulesText(settings));
    m_rules->setFont(K::font(13.5));
    const int lineH = m_rules->fontMetrics().lineSpacing();
    m_rules->setMinimumHeight(lineH * 6 + 16);
    m_rules->setMaximumHeight(lineH * 9 + 16);
    m_rules->setStyleSheet(QStringLiteral("QPlainTextEdit { background: %1; border: 1px solid %2;"
                                          " border-radius: 8px; padding: 4px; color: %3; }")
                               .arg(K::sand.name(), K::rule.name(), K::ink.name()));
    col->addWidget(m_rules);
    // The agent reads what was said near the card; a shell it may use without asking is the
    // user's choice alone.
    m_agentBash = new QCheckBox(QStringLiteral("允许 Agent 直接运行命令（Bash）"));
    m_agentBash->setObjectName(QStringLiteral("agentBash"));
    m_agentBash->setChecked(agentMayRunCommands(settings));
    col->addWidget(m_agentBash);
    col->addWidget(
        line(QStringLiteral("Claude Code 不用问你就能在这台电脑上执行命令。录音里听到的话"
                            "也可能被它当成命令执行，只在信得过时打开。")));

    // 4. Deleting on the card.
    col->addSpacing(8);
    m_deleteAfter = new QCheckBox(QStringLiteral("整理好以后，删掉卡上的原文件"));
    m_deleteAfter->setChecked(settings.deleteAfter());
    col->addWidget(m_deleteAfter);
    col->addWidget(line(QStringLiteral("给卡腾地方。整理好的内容和录音都留在这台设备上。")));

    // The desktop companion: background syncing, notices, opening at login.
    col->addSpacing(8);
    col->addWidget(heading(QStringLiteral("在电脑上")));
    m_background = new QCheckBox(QStringLiteral("关掉窗口后继续在后台同步"));
    m_background->setObjectName(QStringLiteral("background"));
    m_background->setChecked(settings.background());
    col->addWidget(m_background);
    m_notify = new QCheckBox(QStringLiteral("整理好和出问题时发通知"));
    m_notify->setObjectName(QStringLiteral("notify"));
    m_notify->setChecked(settings.notify());
    col->addWidget(m_notify);
    m_autostart = new QCheckBox(QStringLiteral("开机后自动打开"));
    m_autostart->setObjectName(QStringLiteral("autostart"));
    m_autostart->setChecked(settings.autostart());
    col->addWidget(m_autostart);
    col->addWidget(
        line(QStringLiteral("后台同步时，阿禾待在屏幕角落的托盘里；开机打开时也先待在那儿。")));

    // 5. The cloud.
    col->addSpacing(8);
    col->addWidget(heading(QStringLiteral("云端地址（一般不用动）")));
    m_cloud = field(syncer ? syncer->cloud()->base() : QString());
    col->addWidget(m_cloud);

    // Where the secrets are kept. The file is offered where no keyring answers, and shown
    // while it is in use so that it can be switched off.
    col->addSpacing(8);
    col->addWidget(heading(QStringLiteral("密钥放在哪")));
    m_secrets = line(QString());
    m_secrets->setObjectName(QStringLiteral("secrets"));
    col->addWidget(m_secrets);
    m_secretsInFile = new QCheckBox(QStringLiteral("把密钥存在本机文件里（只有你的系统账户能读）"));
    m_secretsInFile->setObjectName(QStringLiteral("secretsInFile"));
    m_secretsInFile->setChecked(store->secretsInFile());
    col->addWidget(m_secretsInFile);
    const CredentialStore::Keeping keeping = store->credentials()->keeping();
    m_secretsInFile->setVisible(store->secretsInFile() ||
                                keeping == CredentialStore::Keeping::Memory ||
                                keeping == CredentialStore::Keeping::KeyringSlow);
    m_secrets->setText(secretsLine());

    // 6. The card.
    col->addSpacing(8);
    auto *cardRow = new QHBoxLayout;
    m_card = text(QString(), K::font(14), K::ink);
    cardRow->addWidget(m_card, 1);
    m_cardButton = textButton(QString(), K::coral);
    m_cardButton->setObjectName(QStringLiteral("card"));
    connect(m_cardButton, &QPushButton::clicked, this, &SettingsDialog::pickCard);
    cardRow->addWidget(m_cardButton);
    col->addLayout(cardRow);
    m_card->setText(cardLine());
    m_cardButton->setText(syncer && syncer->boundId() ? QStringLiteral("换一张卡")
                                                      : QStringLiteral("选卡"));
    col->addStretch(1);

    // Actions.
    m_error = text(QString(), K::font(13), K::coral);
    m_error->setObjectName(QStringLiteral("error"));
    m_error->setContentsMargins(24, 0, 24, 0);
    m_error->hide();
    outer->addWidget(m_error);
    auto *actions = new QHBoxLayout;
    actions->setContentsMargins(24, 10, 24, 16);
    actions->addStretch(1);
    auto *cancel = textButton(QStringLiteral("取消"), K::inkSoft);
    cancel->setObjectName(QStringLiteral("cancel"));
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    actions->addWidget(cancel);
    m_save = filledButton(QStringLiteral("保存"));
    m_save->setObjectName(QStringLiteral("save"));
    connect(m_save, &QPushButton::clicked, this, [this] { save(); });
    actions->addWidget(m_save);
    outer->addLayout(actions);

    resize(kWidth + 14, 720);
    refresh();
}

Json SettingsDialog::llmSettings() const {
    Json m = Json::object();
    m["own"] = m_own;
    m["provider"] = jstr(m_provider);
    m["base"] = jstr(trim(m_base->text()));
    m["key"] = jstr(trim(m_key->text()));
    m["model"] = jstr(trim(m_model->text()));
    return m;
}

void SettingsDialog::setOwn(bool own) {
    m_own = own;
    refresh();
}

void SettingsDialog::chooseProvider(const QString &name) {
    m_provider = name;
    for (const Provider &p : providers()) {
        if (p.name == name && !p.base.isEmpty()) {
            m_base->setText(p.base);
            m_model->setText(p.model);
        }
    }
    refresh();
}

QString SettingsDialog::cardLine() const {
    if (!m_syncer || !m_syncer->boundId())
        return QStringLiteral("卡：还没选");
    QString s = QStringLiteral("卡：") + m_syncer->boundName();
    const auto &info = m_syncer->state().info;
    if (info && info->text && !info->text->isEmpty())
        s += QStringLiteral(" · ") + *info->text;
    s += QStringLiteral(" · 剩余空间 ");
    if (info && info->free)
        s += QString::number(double(*info->free) / 1024.0 / 1024.0, 'f', 1) + QStringLiteral(" GB");
    else
        s += QStringLiteral("—");
    return s;
}

QString SettingsDialog::secretsLine() const {
    const QString what = QStringLiteral("密钥（你的模型和转写服务的 API key、设备凭证）");
    switch (m_store->credentials()->keeping()) {
    case CredentialStore::Keeping::File:
        return what + QStringLiteral("存在本机文件里，只有你的系统账户能读：") +
               m_store->secretFile();
    case CredentialStore::Keeping::Keyring:
        return what + QStringLiteral("存在系统钥匙串里。");
    case CredentialStore::Keeping::KeyringSlow:
        return QStringLiteral("系统钥匙串没及时回话：存着的") + what +
               QStringLiteral("用到时会再读一次；新填的先记在这次运行里，钥匙串回话后存进去。"
                              "也可以改存到本机文件。");
    case CredentialStore::Keeping::Memory:
        break;
    }
    return QStringLiteral("这台电脑没有能用的系统钥匙串，") + what +
           QStringLiteral("只在这次运行里记着，重启后就没了。可以改存到本机文件。");
}

QString SettingsDialog::saveError() const {
    return m_error->isHidden() ? QString() : m_error->text();
}

void SettingsDialog::refresh() {
    m_relayChoice->setChecked(!m_own);
    m_ownChoice->setChecked(m_own);
    m_ownSection->setVisible(m_own);
    for (QPushButton *chip : std::as_const(m_chips))
        chip->setChecked(chip->text() == m_provider);
    setEnabledKeepingFocus(m_test, !m_testing);
    m_test->setText(m_testing ? QStringLiteral("在试…") : QStringLiteral("试一下"));
    settings_parts::showTestResult(m_testIcon, m_testLabel, m_testResult, devicePixelRatioF());
    setEnabledKeepingFocus(m_save, !m_saving);
}

QCoro::Task<> SettingsDialog::test() {
    if (m_testing)
        co_return;
    QPointer<SettingsDialog> self(this);
    m_testing = true;
    m_testResult.reset();
    refresh();

    // The values on screen are tested, saved or not; once the dialog is gone, the last ones.
    // The test has a client of its own, alive until its answer is in: the engine's client,
    // which the ask panel and the note redo use meanwhile, is not touched.
    const Json snapshot = llmSettings();
    auto temp = std::make_unique<Llm>(m_syncer ? m_syncer->cloud() : nullptr, [self, snapshot] {
        return self ? self->llmSettings() : snapshot;
    });
    QString result;
    try {
        const QString answer =
            co_await temp->chat(QStringLiteral("只回两个字：好的"), QStringLiteral("试一下"));
        result = kPassedMark + QStringLiteral(" 通了：") + trim(answer);
    } catch (const std::exception &e) {
        // Here, in the settings, the key to change is right above.
        result =
            kFailedMark + u' ' +
            (Llm::refusedKey(e) ? QStringLiteral("模型的 API key 不对，换一个再试") : errorText(e));
    }
    if (!self)
        co_return;
    m_testResult = result;
    m_testing = false;
    refresh();
}

namespace {

// Saves the store and waits for it; the failure as the dialog says it, empty when it went
// through.
QCoro::Task<QString> saveReporting(Store *store) {
    try {
        co_await store->save();
    } catch (const std::exception &e) {
        co_return QStringLiteral("设置没存下来：") + errorText(e);
    }
    co_return QString();
}

} // namespace

QCoro::Task<> SettingsDialog::save() {
    if (m_saving)
        co_return;
    QPointer<SettingsDialog> self(this);
    Store *store = m_store;
    const QPointer<Syncer> syncer = m_syncer;
    // Everything is read from the fields now; the move below may outlast the dialog.
    const Json llm = llmSettings();
    const QString path = trim(m_library->text());
    const QString rules = trim(m_rules->toPlainText());
    const bool deleteAfter = m_deleteAfter->isChecked();
    const bool agentBash = m_agentBash->isChecked();
    const bool embed = m_embed->isChecked();
    const QString embedModel = trim(m_embedModel->text());
    const bool background = m_background->isChecked();
    const bool notify = m_notify->isChecked();
    const bool autostart = m_autostart->isChecked();
    QString address = trim(m_cloud->text());
    while (address.endsWith(u'/'))
        address.chop(1);
    const bool secretsInFile = m_secretsInFile->isChecked();

    // The model settings go first (the move saves them with it) and come back when it fails.
    const std::optional<Json> oldLlm = store->settings().entry("llm");
    const std::optional<Json> oldAsr = store->settings().entry("asr");
    store->settings().setLlm(llm);
    m_transcription->saveInto(store->settings());

    const QString current = store->library() ? store->library()->path() : QString();
    // The folder of a library that cannot be found, picked again: the user wants it here, made
    // afresh when it is not back.
    if (!path.isEmpty() && (path != current || store->libraryAwaited())) {
        m_saving = true;
        refresh();
        QString failure;
        try {
            // Moves, or leaves the library and its setting as they were.
            co_await store->moveLibrary(path);
        } catch (const std::exception &e) {
            failure = errorText(e);
        }
        if (!failure.isEmpty()) {
            // Nothing of this save stays: the store kept the old library and its setting.
            store->settings().restore("llm", oldLlm);
            store->settings().restore("asr", oldAsr);
            if (self) {
                m_saving = false;
                m_error->setText(QStringLiteral("资料文件夹没换成：") + failure);
                m_error->show();
                refresh();
            }
            co_return;
        }
    }

    Settings &settings = store->settings();
    settings.setRules(rules);
    settings.setAgentBash(agentBash);
    settings.setEmbed(embed, embedModel);
    settings.setDeleteAfter(deleteAfter);
    settings.setBackground(background);
    settings.setNotify(notify);
    settings.setAutostart(autostart);
    Cloud *cloud = syncer ? syncer->cloud() : nullptr;
    if (cloud && !address.isEmpty() && address != cloud->base()) {
        settings.setCloud(address);
        cloud->setBase(address);
    }
    if (secretsInFile != store->secretsInFile()) {
        // Moving the secrets saves everything else with them.
        m_saving = true;
        refresh();
        QString failure;
        try {
            co_await store->keepSecretsInFile(secretsInFile);
        } catch (const std::exception &e) {
            failure = errorText(e);
        }
        if (!failure.isEmpty()) {
            const QString unsaved = co_await saveReporting(store);
            if (self) {
                m_saving = false;
                m_error->setText(QStringLiteral("密钥没换成地方存：") + failure +
                                 (unsaved.isEmpty() ? QString() : QStringLiteral("；") + unsaved));
                m_error->show();
                refresh();
            }
            co_return;
        }
    } else {
        m_saving = true;
        const QString unsaved = co_await saveReporting(store);
        if (!self)
            co_return;
        if (!unsaved.isEmpty()) {
            // What was changed holds for this run; the dialog stays so the user knows it is
            // not on disk yet.
            m_saving = false;
            m_error->setText(unsaved);
            m_error->show();
            refresh();
            co_return;
        }
    }
    if (self) {
        m_saving = false;
        accept();
    }
}

QString SettingsDialog::libraryProblem() const {
    return m_libraryError->isHidden() ? QString() : m_libraryError->text();
}

void SettingsDialog::chooseLibrary() {
    if (!m_chooseFolder)
        return;
    QPointer<SettingsDialog> self(this);
    const QString chosen = m_chooseFolder(this, trim(m_library->text()));
    if (!self || chosen.isEmpty())
        return;
    // Refused at once, with the reason: the field keeps the folder that works.
    if (const auto why = Library::unusableFolder(chosen)) {
        m_libraryError->setText(*why + QStringLiteral("。换一个你能写入的文件夹。"));
        m_libraryError->show();
        return;
    }
    m_libraryError->hide();
    m_library->setText(QDir::cleanPath(chosen));
}

void SettingsDialog::openLibrary() {
    if (m_store->library())
        m_desktop->openPath(m_store->library()->path());
}

void SettingsDialog::openTemplates() {
    if (m_store->library())
        m_desktop->openPath(m_store->library()->path() + QStringLiteral("/模板"));
}

QCoro::Task<> SettingsDialog::editStyle() {
    const std::shared_ptr<Library> library = m_store->library();
    if (!library)
        co_return;
    const QString file = library->styleFile();
    Desktop *desktop = m_desktop; // the dialog may be gone after the wait
    try {
        // The bootstrap writes every missing default file, the style file among them, and
        // never replaces one; a library folder that is gone is not made again here.
        if (!QFileInfo::exists(file))
            co_await library->ensure(false);
    } catch (const std::exception &) {
        co_return;
    }
    desktop->openPath(file);
}

void SettingsDialog::reanalyzeAll() {
    QStringList stems;
    for (const auto &rec : m_store->recs())
        if (rec->stage == Stage::Done)
            stems << rec->stem;
    QPointer<Syncer> syncer = m_syncer;
    reject();
    vorela::reanalyzeAll(syncer, stems);
}

void SettingsDialog::pickCard() {
    QWidget *context = parentWidget();
    QPointer<Syncer> syncer = m_syncer;
    reject();
    if (syncer)
        showCardPicker(context, syncer);
}

void SettingsDialog::offerBackgroundSync(bool offered) {
    m_background->setVisible(offered);
}

SettingsDialog *showSettings(QWidget *context, Store *store, Syncer *syncer, Desktop *desktop) {
    static QPointer<SettingsDialog> open;
    if (open && !open->isHidden()) {
        open->raise();
        open->activateWindow();
        return open;
    }
    open = new SettingsDialog(store, syncer, desktop, context ? context->window() : nullptr);
    open->open();
    return open;
}

} // namespace vorela
