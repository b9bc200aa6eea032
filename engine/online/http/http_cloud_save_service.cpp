#include "engine/online/http/http_cloud_save_service.h"

#include <exception>
#include <optional>
#include <string>

#include "engine/core/hashing/sha256.h"
#include "engine/online/percent_encode.h"
#include "engine/online/private/cloud_slot_record.h"
#include "engine/online/private/http_online_provider_impl.h"
#include "engine/online/private/json_fields.h"

namespace kavo::online {
namespace {

// A slot's path, or nothing for a name that cannot be a path segment (the
// empty name would fetch the listing as if it were the slot's bytes).
std::optional<std::string> SlotPath(std::string_view slot) {
    const std::optional<std::string> segment = EncodePathSegment(slot);
    return segment ? std::optional<std::string>("/cloud/" + *segment) : std::nullopt;
}

}  // namespace

bool HttpCloudSaveService::Upload(std::string_view slot, const std::vector<std::uint8_t>& bytes) {
    const std::optional<std::string> path = SlotPath(slot);
    if (!path || bytes.size() > kMaxCloudSlotBytes || !m_impl->HasToken()) {
        return false;
    }
    const std::string hash = core::Sha256ToHex(core::Sha256(bytes.data(), bytes.size()));
    const std::string body(bytes.begin(), bytes.end());
    const HttpResult result = m_impl->Send("PUT", *path, body, "application/octet-stream", hash);
    return HttpOnlineProvider::Impl::ParseJsonResponse(result).has_value();
}

std::optional<std::vector<std::uint8_t>> HttpCloudSaveService::Download(std::string_view slot) {
    const std::optional<std::string> path = SlotPath(slot);
    if (!path || !m_impl->HasToken()) {
        return std::nullopt;
    }
    // A body over the slot bound fails the request in the transport, before
    // more than the bound is held.
    const HttpResult result = m_impl->Send("GET", *path, std::string(), "", std::string(), kMaxCloudSlotBytes);
    if (!result.ok || result.status != 200) {
        return std::nullopt;
    }
    return std::vector<std::uint8_t>(result.body.begin(), result.body.end());
}

std::vector<CloudSaveSlotInfo> HttpCloudSaveService::List() {
    if (!m_impl->HasToken()) {
        return {};
    }
    const std::optional<nlohmann::json> answer = m_impl->GetJson("/cloud");
    if (!answer) {
        return {};
    }
    // A malformed answer gives no slots rather than some of them.
    std::vector<CloudSaveSlotInfo> slots;
    try {
        for (const nlohmann::json& element : ReadArrayField(*answer, "slots")) {
            slots.push_back(ReadCloudSlotRecord(element));
        }
    } catch (const std::exception&) {
        return {};
    }
    return slots;
}

std::optional<CloudSaveSlotInfo> HttpCloudSaveService::Info(std::string_view slot) {
    const std::optional<std::string> path = SlotPath(slot);
    if (!path || !m_impl->HasToken()) {
        return std::nullopt;
    }
    const std::optional<nlohmann::json> answer = m_impl->GetJson(*path + "/info");
    if (!answer) {
        return std::nullopt;
    }
    try {
        return ReadCloudSlotRecord(*answer);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

bool HttpCloudSaveService::Delete(std::string_view slot) {
    const std::optional<std::string> path = SlotPath(slot);
    if (!path || !m_impl->HasToken()) {
        return false;
    }
    return m_impl->Delete(*path);
}

}  // namespace kavo::online
