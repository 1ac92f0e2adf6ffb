#include "support/demo/demo_world.h"

#include "support/audio/opus_files.h"

#include <cmath>

namespace vorela::test {

DemoWorld::DemoWorld(DemoWorldOptions options, QObject *parent)
    : QObject(parent), m_options(std::move(options)),
      m_central(std::make_unique<FakeBleCentral>()) {
    for (const DemoCard &c : demoCards()) {
        auto card = std::make_unique<SimulatedCard>(m_central.get(), c.deviceId, c.name, c.rssi);
        card->setBurst(m_options.cardBurst);
        card->setPace(m_options.cardPace);
        m_cards.push_back(std::move(card));
    }
    if (m_options.voice.workDir.isEmpty())
        m_options.voice.workDir = m_options.workDir;
    if (m_options.cloud.workDir.isEmpty())
        m_options.cloud.workDir = m_options.workDir;
    m_cloud = std::make_unique<DemoCloud>(&m_takes, m_options.cloud);
}

DemoWorld::~DemoWorld() {
    m_cloud.reset();
    m_cards.clear();
    m_central.reset();
}

QCoro::Task<> DemoWorld::prepare() {
    m_takes = co_await makeDemoTakes(m_options.voice);
    for (DemoTake &take : m_takes.takes) {
        quint32 tag = 0;
        if (m_options.ownAsr) {
            if (!take.spoken) {
                const double seconds = take.offsets.isEmpty() ? 10 : take.offsets.back() + 3;
                take.opus = fakeOpusStream(int(std::ceil(seconds / 0.2)));
            }
            tag = quint32(take.start.toSecsSinceEpoch());
        }
        card(take.script->card).addFile(take.fileName(), take.opus, tag);
    }
}

} // namespace vorela::test
