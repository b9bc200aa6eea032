#include "engine/online/local_stub_online_provider.h"

#include <utility>

#include "engine/online/local_stub_identity_service.h"
#include "engine/online/local_stub_voice_service.h"

namespace kavo::online {

LocalStubOnlineProvider::LocalStubOnlineProvider(std::string dataDirectory)
    : m_identity(std::make_unique<LocalStubIdentityService>(std::move(dataDirectory))),
      m_voice(std::make_unique<LocalStubVoiceService>()) {}

LocalStubOnlineProvider::~LocalStubOnlineProvider() {
    m_voice.reset();
    m_identity.reset();
}

IdentityService* LocalStubOnlineProvider::Identity() {
    return m_identity.get();
}

VoiceService* LocalStubOnlineProvider::Voice() {
    return m_voice.get();
}

}  // namespace kavo::online
