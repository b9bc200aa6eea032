#pragma once

namespace kavo::test {

class TestOnlineBackend;

/// Adds the achievements, leaderboards and cloud-save endpoints to the test
/// backend, each user's data kept in memory and every one but the boards'
/// list and top needing a bearer token (else 401):
/// - GET "/v1/achievements/state" -> {"states":[{"id","progress","unlocked","unlockedAt"}]} in id order;
///   POST "/v1/achievements/unlock" {"id","maxProgress"} and "/v1/achievements/progress"
///   {"id","progress","maxProgress"} (progress clamped to the target, 0 counting as 1);
/// - POST "/v1/leaderboards/define" {"id","displayName","descending"}; GET "/v1/leaderboards"
///   -> {"boards":[...]}; POST "/v1/leaderboards/<id>/scores" {"score"} (best per user);
///   GET ".../top?n=", ".../around?count=" -> {"entries":[...]}, ".../rank" -> {"rank"};
/// - PUT "/v1/cloud/<slot>" (raw bytes, the hash header stored as sent), GET "/v1/cloud/<slot>"
///   (the bytes, 404 when missing), GET "/v1/cloud" -> {"slots":[...]} in name order,
///   GET "/v1/cloud/<slot>/info", DELETE "/v1/cloud/<slot>" (204, 404 when missing).
/// Submission and upload times come from a counter starting at 1000, so
/// order by time is exact.
void AddServiceRoutes(TestOnlineBackend& backend);

}  // namespace kavo::test
