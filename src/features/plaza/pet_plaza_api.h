#pragma once

#include "features/plaza/plaza_claim_models.h"
#include "features/plaza/plaza_detail_models.h"
#include "features/plaza/plaza_list_models.h"

#include <QString>

#include <qcoro/qcorotask.h>

namespace tamora {

class UniCloudClient;

// The public plaza on the cloud. The list is public (sent without a login token); the detail and
// the claim calls need a login, and without a stored token the client fails before sending anything.
class PetPlazaApi final {
public:
    explicit PetPlazaApi(UniCloudClient& cloud) : m_cloud(cloud) {}

    static constexpr int kPageSize = 50;

    // One page of the gallery (pages start at 1).
    QCoro::Task<PlazaPage> getList(int pageIndex);
    QCoro::Task<PlazaDetail> getDetail(QString id);
    QCoro::Task<ClaimStatus> getClaimStatus();
    // Sends only the item's id; `category` is what the answer falls back to.
    QCoro::Task<ClaimResult> claim(QString id, ClaimCategory category);

private:
    UniCloudClient& m_cloud;
};

// Over the process-wide cloud client (the one installed now).
PetPlazaApi petPlazaApiProvider();

} // namespace tamora
