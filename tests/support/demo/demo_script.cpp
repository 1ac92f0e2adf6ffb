#include "support/demo/demo_script.h"

namespace vorela::test {

namespace {

QList<DemoRecording> makeRecordings() {
    QList<DemoRecording> out;

    // -- The user's card --------------------------------------------------------------
    {
        DemoRecording r;
        r.fileName = QStringLiteral("REC0001.opus");
        r.card = 0;
        r.start = QTime(9, 30, 0);
        r.lines = QStringList{
            u"好，人差不多到齐了，我们开始这周的产品例会。"_qs,
            u"先说上周的进度，新版录音卡的固件已经提测了。"_qs,
            u"小周，你说一下测试那边发现的问题。"_qs,
            u"主要是蓝牙断线以后续传不稳，大概十次里有两次要重连。"_qs,
            u"这个问题这周五之前一定要修好，下周一要给渠道送样机。"_qs,
            u"另外包装设计稿还差最后一版，小林说周三能出。"_qs,
            u"那就这么定：续传问题小周负责，周五前修完；包装周三定稿。"_qs,
            u"还有别的事吗？没有的话我们就散会。"_qs,
            u"喂，张经理你好，我想问一下电池那批货。"_qs,
            u"上次说的两千个电池，现在生产到哪一步了？"_qs,
            u"好的，就是下周三能发货对吧，运费还是你们出。"_qs,
            u"那麻烦你发货以后把物流单号发到我微信上。"_qs,
            u"价格就按合同上的十二块五一个，没问题，谢谢张经理。"_qs,
            u"好，那先这样，有事再电话联系，再见。"_qs,
        };
        DemoScene meeting;
        meeting.firstLine = 0;
        meeting.category = u"开会"_qs;
        meeting.title = u"周一产品例会"_qs;
        meeting.event = u"产品例会过了新固件提测进度，定下续传问题周五前修完、包装周三定稿"_qs;
        meeting.people = {u"小周"_qs, u"小林"_qs};
        meeting.actions = {{u"出包装设计稿的最后一版"_qs, u"小林"_qs, 5}};
        meeting.reminders = {{u"修好蓝牙断线后续传不稳的问题"_qs, u"这周五之前"_qs, 4},
                             {u"给渠道送样机"_qs, u"下周一"_qs, 4}};
        meeting.note =
            u"## 会议概要\n新版录音卡固件已经提测，测试发现蓝牙断线后续传不稳。会上定下："
            u"续传问题周五前修完，包装周三定稿，下周一给渠道送样机。\n\n"
            u"## 讨论内容\n### 1. 固件提测\n"
            u"- 新版录音卡的固件已经提测\n"
            u"- 小周：蓝牙断线以后续传不稳，大概十次里有两次要重连\n"
            u"- **结论**：这周五之前一定要修好\n\n"
            u"### 2. 包装设计\n- 设计稿还差最后一版，小林说周三能出\n"
            u"- **结论**：包装周三定稿\n\n"
            u"## 决议\n1. 续传问题由小周负责，周五前修完\n2. 包装周三定稿\n\n"
            u"## 待办\n| 事项 | 负责人 | 截止 |\n|---|---|---|\n"
            u"| 修好断线续传 | 小周 | 周五 |\n| 出包装设计稿最后一版 | 小林 | 周三 |\n"
            u"| 给渠道送样机 | — | 下周一 |"_qs;
        DemoScene call;
        call.firstLine = 8;
        call.category = u"打电话"_qs;
        call.title = u"跟张经理催电池"_qs;
        call.event = u"打电话问供应商两千个电池的进度，对方说下周三发货，运费由供应商出"_qs;
        call.people = {u"张经理"_qs};
        call.actions = {{u"发货后把物流单号发到我微信上"_qs, u"张经理"_qs, 11}};
        call.reminders = {{u"供应商发出两千个电池"_qs, u"下周三"_qs, 10}};
        call.note = u"## 对方与事由\n给供应商张经理打电话，问两千个电池生产到哪一步了。\n\n"
                    u"## 说定了什么\n- 下周三能发货，运费还是对方出\n"
                    u"- 价格按合同上的十二块五一个\n\n"
                    u"## 下一步\n- 张经理：发货以后把物流单号发到我微信上"_qs;
        r.scenes = {meeting, call};
        out << r;
    }
    {
        DemoRecording r;
        r.fileName = QStringLiteral("REC0002.opus");
        r.card = 0;
        r.start = QTime(14, 0, 0);
        r.lines = QStringList{
            u"李经理，谢谢你们专门跑一趟，我们今天主要谈一下华东的代理。"_qs,
            u"你们第一批想要多少台？我们这边起订量是五百台。"_qs,
            u"五百台可以，但是价格我们希望能到三百二一台。"_qs,
            u"三百二有点低，我们的底线是三百四，量上去了可以再谈返点。"_qs,
            u"那这样，三百四我们接受，但是要给我们华东独家，期限一年。"_qs,
            u"独家这个我得回去跟老板商量，下周五之前给你答复。"_qs,
            u"好，那合同模板你们先发过来，我们法务先看一下。"_qs,
            u"没问题，我今天下班前把合同模板发给你。"_qs,
            u"嗯，嗯。"_qs,
            u"那个，喂？听不太清。"_qs,
        };
        DemoScene talk;
        talk.firstLine = 0;
        talk.category = u"商务洽谈"_qs;
        talk.title = u"和李经理谈华东代理"_qs;
        talk.event = u"和李经理谈华东代理的起订量和价格，对方接受三百四一台但要求华东独家一年"_qs;
        talk.people = {u"李经理"_qs};
        talk.actions = {{u"回去跟老板商量华东独家代理"_qs, u"我"_qs, 5}};
        talk.reminders = {{u"给李经理答复独家代理的事"_qs, u"下周五之前"_qs, 5},
                          {u"把合同模板发给李经理"_qs, u"今天下班前"_qs, 7}};
        talk.note =
            u"## 背景\n和李经理谈华东地区的代理，第一次正式谈价格和条件。\n\n"
            u"## 对方的诉求\n- 价格希望到三百二一台\n- 要华东独家，期限一年\n\n"
            u"## 双方共识\n- 第一批五百台（我们的起订量）\n- 价格三百四一台，量上去了再谈返点\n\n"
            u"## 分歧\n- 华东独家：我还没答应，要回去跟老板商量\n\n"
            u"## 下一步\n| 谁 | 做什么 | 什么时候 |\n|---|---|---|\n"
            u"| 我 | 把合同模板发给李经理 | 今天下班前 |\n"
            u"| 我 | 答复独家代理的事 | 下周五之前 |\n| 对方法务 | 看合同模板 | — |\n\n"
            u"## 可能性提醒\n- **机会**：对方接受了三百四，量上去以后还有返点可谈\n"
            u"- **风险**：独家一年会把华东的其他渠道锁住，答复前要想清楚"_qs;
        DemoScene noise;
        noise.firstLine = 8;
        noise.category = u"杂音"_qs;
        noise.title = u"听不清"_qs;
        noise.event = u"散场时的零碎声音，听不清内容"_qs;
        r.scenes = {talk, noise};
        out << r;
    }
    {
        DemoRecording r;
        r.fileName = QStringLiteral("REC0003.opus");
        r.card = 0;
        r.start = QTime(18, 40, 0);
        r.lines = QStringList{
            u"下班路上一直在想今天谈判的事。"_qs,
            u"我发现做硬件最难的不是技术，是耐心。"_qs,
            u"一个续传的问题，软件半天能改完，硬件要等样机、等测试、等反馈。"_qs,
            u"所以计划一定要留余量，承诺给客户的时间要比自己估的多一半。"_qs,
            u"以后跟团队讲排期，我想把这条当成原则。"_qs,
            u"还有一点，渠道要的不是便宜，是确定性，什么时候到货比价格更重要。"_qs,
            u"到菜市场了。老板，这个西红柿怎么卖？"_qs,
            u"八块钱一斤，那给我来两斤，再要一把小葱。"_qs,
            u"排骨今天新鲜吗？那来一斤半，晚上做糖醋排骨。"_qs,
            u"一共多少钱？六十三是吧，我扫你。"_qs,
            u"对了，明天早上记得给妈妈打个电话，问问她体检结果。"_qs,
        };
        DemoScene thought;
        thought.firstLine = 0;
        thought.category = u"个人感悟"_qs;
        thought.title = u"做硬件最难的是耐心"_qs;
        thought.event = u"下班路上想到做硬件要给排期留余量，渠道看重的是到货的确定性"_qs;
        thought.note =
            u"## 触发\n下班路上想着今天谈判的事。\n\n"
            u"## 感悟了什么\n- **观点**：做硬件最难的不是技术，是耐心\n"
            u"  - 一个续传问题，软件半天能改完，硬件要等样机、等测试、等反馈\n"
            u"- **观点**：承诺给客户的时间，要比自己估的多一半\n"
            u"  - 计划一定要留余量，以后跟团队讲排期要当成原则\n\n"
            u"## 对未来的判断\n- 渠道要的不是便宜，是确定性：什么时候到货比价格更重要\n\n"
            u"## 演讲素材\n- 「做硬件最难的不是技术，是耐心。」\n"
            u"- 「渠道要的不是便宜，是确定性。」"_qs;
        DemoScene market;
        market.firstLine = 6;
        market.category = u"生活日常"_qs;
        market.title = u"菜市场买菜"_qs;
        market.event = u"下班后在菜市场买了西红柿、小葱和排骨，一共六十三元"_qs;
        market.place = u"菜市场"_qs;
        market.people = {u"妈妈"_qs};
        market.reminders = {{u"给妈妈打电话问体检结果"_qs, u"明天早上"_qs, 10}};
        market.note = u"## 要点\n- 西红柿两斤（八块一斤）、小葱一把、排骨一斤半，一共六十三元\n"
                      u"- 晚上做糖醋排骨\n- 明天早上给妈妈打电话，问体检结果"_qs;
        r.scenes = {thought, market};
        out << r;
    }
    {
        DemoRecording r;
        r.fileName = QStringLiteral("REC0004.opus");
        r.card = 0;
        r.daysAgo = 1;
        r.start = QTime(10, 0, 0);
        r.lines = QStringList{
            u"今天来城东门店看一下，店长姓陈，在这边干了三年了。"_qs,
            u"陈店长说，录音卡上个月卖了八十多台，主要是学生和做销售的在买。"_qs,
            u"顾客问得最多的是续航，能不能连续录一整天。"_qs,
            u"还有人反映手机上找录音太麻烦，希望能按天、按事情分好。"_qs,
            u"门店的展台位置不太好，在角落里，很多人根本看不到。"_qs,
            u"陈店长建议我们出一个试用装，让顾客现场录一段、马上看到整理结果。"_qs,
            u"回去以后我要把展台的事跟渠道部说一下，争取换到门口。"_qs,
            u"记一下，明天上午九点半例会，要把门店的反馈带上。"_qs,
            u"下午两点约了李经理谈代理，报价单今晚要改好。"_qs,
            u"报价单按三百四来算，返点另外写。"_qs,
            u"还有，周末之前把季度总结写完。"_qs,
            u"顺便给小周发个消息，问问续传的问题查到哪一步了。"_qs,
            u"差不多就这些，先开车回公司。"_qs,
        };
        DemoScene visit;
        visit.firstLine = 0;
        visit.category = u"现场调研"_qs;
        visit.title = u"走访城东门店"_qs;
        visit.event = u"到城东门店听陈店长讲录音卡的销量、顾客反馈和展台位置的问题"_qs;
        visit.place = u"城东门店"_qs;
        visit.people = {u"陈店长"_qs};
        visit.subject = u"城东门店"_qs;
        visit.actions = {{u"跟渠道部说展台换到门口的事"_qs, u"我"_qs, 6},
                         {u"考虑出一个门店试用装"_qs, QString(), 5}};
        visit.note = u"## 调研对象与目的\n城东门店，店长姓陈，在这边干了三年。来看录音卡在门店的"
                     u"销售情况。\n\n"
                     u"## 关键信息\n- 录音卡上个月卖了八十多台\n- 买的主要是学生和做销售的\n"
                     u"- 顾客问得最多的是续航：能不能连续录一整天\n"
                     u"- 有人反映手机上找录音太麻烦，希望按天、按事情分好\n\n"
                     u"## 观察\n- 展台在角落里，很多人根本看不到\n"
                     u"- 陈店长建议出试用装：顾客现场录一段，马上看到整理结果\n\n"
                     u"## 下一步\n- 跟渠道部说展台的事，争取换到门口\n- 考虑做门店试用装"_qs;
        DemoScene memo;
        memo.firstLine = 7;
        memo.category = u"自言自语"_qs;
        memo.title = u"回公司路上的备忘"_qs;
        memo.event = u"开车回公司前口述明天的安排：例会带门店反馈、改报价单、写季度总结"_qs;
        memo.people = {u"李经理"_qs, u"小周"_qs};
        memo.actions = {{u"问小周续传问题查到哪一步了"_qs, u"我"_qs, 11}};
        memo.reminders = {{u"把门店的反馈带到例会上"_qs, u"明天上午九点半"_qs, 7},
                          {u"按三百四改好报价单，返点另外写"_qs, u"今晚"_qs, 8},
                          {u"写完季度总结"_qs, u"周末之前"_qs, 10}};
        memo.note = u"## 想法\n- 明天上午九点半例会，要把门店的反馈带上\n"
                    u"- 下午两点约了李经理谈代理\n\n"
                    u"## 要做的事\n- 今晚改好报价单：按三百四来算，返点另外写\n"
                    u"- 周末之前把季度总结写完\n- 给小周发消息，问续传的问题查到哪一步了"_qs;
        r.scenes = {visit, memo};
        out << r;
    }

    // -- The colleague's card ---------------------------------------------------------
    {
        DemoRecording r;
        r.fileName = QStringLiteral("REC0101.opus");
        r.card = 1;
        r.start = QTime(7, 50, 0);
        r.lines = QStringList{
            u"欢迎收听本期节目，今天我们聊聊怎么做用户访谈。"_qs,
            u"第一条原则，别问用户想要什么，要问他上一次是怎么做的。"_qs,
            u"第二条，少问将来，多问过去，过去的行为比承诺可靠得多。"_qs,
            u"第三条，一次访谈只验证一个假设，别什么都想问。"_qs,
            u"访谈完当天就要整理笔记，隔一天细节就忘了一半。"_qs,
            u"推荐大家读一本书，叫妈妈测试，讲的就是这件事。"_qs,
            u"好，本期就到这里，我们下期再见。"_qs,
        };
        DemoScene podcast;
        podcast.firstLine = 0;
        podcast.category = u"听课讲座"_qs;
        podcast.title = u"播客：怎么做用户访谈"_qs;
        podcast.event = u"通勤路上听播客讲用户访谈的三条原则，推荐了一本书"_qs;
        podcast.note = u"## 讲者与主题\n一期播客，讲怎么做用户访谈。\n\n"
                       u"## 核心观点\n1. 别问用户想要什么，要问他上一次是怎么做的\n"
                       u"2. 少问将来，多问过去：过去的行为比承诺可靠得多\n"
                       u"3. 一次访谈只验证一个假设\n\n"
                       u"## 知识点\n- 访谈完当天就整理笔记，隔一天细节就忘了一半\n\n"
                       u"## 提到的资源\n- 书：《妈妈测试》"_qs;
        r.scenes = {podcast};
        out << r;
    }
    return out;
}

} // namespace

QString DemoRecording::stem() const {
    return fileName.endsWith(u".opus"_qs) ? fileName.chopped(5) : fileName;
}

int DemoRecording::sceneOfLine(int line) const {
    int found = 0;
    for (int i = 0; i < scenes.size(); ++i)
        if (scenes[i].firstLine <= line)
            found = i;
    return found;
}

QStringList DemoRecording::sceneLines(int scene) const {
    const int from = scenes.value(scene).firstLine;
    const int to = scene + 1 < scenes.size() ? scenes[scene + 1].firstLine : lines.size();
    return lines.mid(from, to - from);
}

const QList<DemoCard> &demoCards() {
    static const QList<DemoCard> cards{
        {QStringLiteral("C0:FF:EE:00:9C:3F"), QStringLiteral("录音卡"), -52},
        {QStringLiteral("C0:FF:EE:00:51:A7"), QStringLiteral("录音卡"), -71},
    };
    return cards;
}

const QList<DemoRecording> &demoRecordings() {
    static const QList<DemoRecording> recordings = makeRecordings();
    return recordings;
}

const DemoRecording *demoRecording(const QString &stem) {
    for (const DemoRecording &r : demoRecordings())
        if (r.stem() == stem)
            return &r;
    return nullptr;
}

} // namespace vorela::test
