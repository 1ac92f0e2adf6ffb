#pragma once
// Everything the demo needs outside the app: two simulated cards behind a fake Bluetooth
// central (the user's own, nearest, with four recordings over two days, and a colleague's
// with one), the recordings spoken from the script, and the demo cloud with its model. The
// demo program runs the real app against it; the tests run the sync engine against it with
// shortened times.
//
//   DemoWorld world(options);
//   co_await world.prepare();              // makes the recordings, puts them on the cards
//   startup.services.ble = &world.central();
//   ... Cloud on world.cloud().url() ...

#include "support/card/fake_ble_central.h"
#include "support/card/simulated_card.h"
#include "support/demo/demo_cloud.h"
#include "support/demo/demo_recordings.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <chrono>
#include <memory>
#include <vector>

namespace vorela::test {

struct DemoWorldOptions {
    QString workDir; // recordings and conversions are made here (must exist)
    DemoVoiceOptions voice;
    DemoCloudOptions cloud;
    // The card's pace: notifications per burst and the wait between bursts (about 40 KB/s
    // by default, so the download shows its progress).
    int cardBurst = 8;
    std::chrono::milliseconds cardPace{50};
    // The recordings go to the user's own transcription service: stand-ins are whole Ogg Opus
    // streams (of silent packets) it can take, and each file is listed with its start as the
    // card's tag.
    bool ownAsr = false;
};

class DemoWorld : public QObject {
    Q_OBJECT
public:
    explicit DemoWorld(DemoWorldOptions options, QObject *parent = nullptr);
    ~DemoWorld() override;

    // Makes the recordings (speech when the tools are there) and puts each on its card.
    QCoro::Task<> prepare();

    FakeBleCentral &central() { return *m_central; }
    SimulatedCard &card(int index) { return *m_cards.at(size_t(index)); }
    int cardCount() const { return int(m_cards.size()); }
    DemoCloud &cloud() { return *m_cloud; }
    const DemoTakes &takes() const { return m_takes; }
    // Why the recordings are stand-ins, or empty.
    QString notice() const { return m_takes.notice; }

private:
    DemoWorldOptions m_options;
    DemoTakes m_takes;
    std::unique_ptr<FakeBleCentral> m_central;
    std::vector<std::unique_ptr<SimulatedCard>> m_cards; // removed before the central
    std::unique_ptr<DemoCloud> m_cloud;
};

} // namespace vorela::test
