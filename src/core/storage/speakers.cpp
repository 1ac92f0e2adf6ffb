#include "core/storage/speakers.h"

#include "core/base/errors.h"
#include "core/base/text.h"

namespace vorela {

SpeakerNames speakersOf(const Json &result) {
    SpeakerNames names;
    const Json *speakers = findMember(result, kSpeakersKey);
    if (!speakers || !speakers->is_object())
        return names;
    for (const auto &[label, name] : speakers->items())
        if (name.is_string())
            if (const QString n = trim(fromStd(name.get<std::string>())); !n.isEmpty())
                names.insert(fromStd(label), n);
    return names;
}

QString speakerLabel(const QStringList &line) {
    return line.size() > 2 ? trim(line[2]) : QString();
}

QString speakerName(const QString &label, const SpeakerNames &names) {
    if (const auto it = names.constFind(label); it != names.constEnd())
        return *it;
    return QStringLiteral("说话人 ") + label;
}

void nameSpeaker(Json &result, const QString &label, const QString &name) {
    if (!result.is_object())
        throw FormatError(QStringLiteral("结果不是对象"));
    // One line of plain text: the name goes into prompts line by line.
    QString one = name;
    for (QChar &c : one)
        if (c.category() == QChar::Other_Control || c == QChar::LineSeparator ||
            c == QChar::ParagraphSeparator)
            c = u' ';
    const QString kept = firstUnits(trim(one.simplified()), kSpeakerNameChars);
    auto it = result.find(kSpeakersKey);
    if (it == result.end() || !it->is_object()) {
        if (kept.isEmpty())
            return;
        result[kSpeakersKey] = Json::object();
        it = result.find(kSpeakersKey);
    }
    if (kept.isEmpty())
        it->erase(toStd(label));
    else
        (*it)[toStd(label)] = jstr(kept);
}

QString promptLine(const QStringList &line, const SpeakerNames &names) {
    const QString time = line.isEmpty() ? QString() : line[0];
    const QString text = line.size() > 1 ? line[1] : QString();
    const QString label = speakerLabel(line);
    return u'[' + time + QStringLiteral("] ") +
           (label.isEmpty() ? text : speakerName(label, names) + u'：' + text);
}

} // namespace vorela
