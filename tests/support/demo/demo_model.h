#pragma once
// The demo's language model: a scripted answerer that reads a chat request the way the app
// sends it and answers in the shape the prompt asks for.
//
//   - a cutting request (the scene-cutting system prompt): the JSON {"scenes": [...]} of the
//     scripted scenes whose lines are in the window, with start and end copied from the
//     transcript's clock times; a transcript it does not know becomes one plain scene;
//   - a note request (the note instruction plus a template): the scripted note of the scene,
//     or a short note under the template's own headings for a scene it does not know;
//   - a question to 阿禾 (the ask instructions): found scenes from the catalog with the
//     "[[找到: …]]" marker when asked to find something, a day's overview when asked about
//     a day, and a draft built from the note of the scene being looked at for writing tasks.
//
// It is plain text work on the request, shared by the demo program and the tests.

#include "core/storage/json.h"
#include "support/demo/demo_script.h"

#include <QList>
#include <QString>

namespace vorela::test {

class DemoModel {
public:
    enum class Kind { Cut, Note, Ask, Other };

    explicit DemoModel(QList<DemoRecording> script = demoRecordings());

    // What kind of request a message list is.
    static Kind kindOf(const Json &messages);
    // The answer to a request body {"messages": [...], "temperature": t}.
    QString answer(const Json &request) const;

    QString cut(const QString &transcript) const;
    QString note(const QString &system, const QString &user) const;
    QString ask(const Json &messages) const;

private:
    QList<DemoRecording> m_script;
};

} // namespace vorela::test
