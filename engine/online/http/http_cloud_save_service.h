#pragma once

#include <string_view>

#include "engine/online/services/cloud_save_service.h"
#include "engine/online/http/http_online_provider.h"

namespace kavo::online {

/// The cloud save service of the HTTP provider: one request per operation
/// under "/v1/cloud" with the percent-encoded slot in the path; nothing
/// without a token. Uploads carry the SHA-256 in "X-Kavo-Content-Hash";
/// downloads read at most kMaxCloudSlotBytes. A failed or malformed answer
/// gives the failure value.
class HttpCloudSaveService final : public CloudSaveService {
public:
    /// `impl` is the owning provider's state, which outlives this service.
    explicit HttpCloudSaveService(HttpOnlineProvider::Impl& impl) : m_impl(&impl) {}

    /// PUT "/cloud/<slot>" with the raw bytes as "application/octet-stream".
    [[nodiscard]] bool Upload(std::string_view slot, const std::vector<std::uint8_t>& bytes) override;
    /// GET "/cloud/<slot>"; only status 200 counts.
    [[nodiscard]] std::optional<std::vector<std::uint8_t>> Download(std::string_view slot) override;
    /// GET "/cloud", in the backend's order.
    [[nodiscard]] std::vector<CloudSaveSlotInfo> List() override;
    /// GET "/cloud/<slot>/info".
    [[nodiscard]] std::optional<CloudSaveSlotInfo> Info(std::string_view slot) override;
    /// DELETE "/cloud/<slot>"; true for 200 or 204.
    [[nodiscard]] bool Delete(std::string_view slot) override;

private:
    HttpOnlineProvider::Impl* m_impl;
};

}  // namespace kavo::online
