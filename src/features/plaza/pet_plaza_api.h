#pragma once

#include "features/plaza/plaza_list_models.h"

#include <qcoro/qcorotask.h>

namespace tamora {

class UniCloudClient;

// The public plaza on the cloud.
class PetPlazaApi final {
public:
    explicit PetPlazaApi(UniCloudClient& cloud) : m_cloud(cloud) {}

    static constexpr int kPageSize = 50;

    // One page of the gallery (pages start at 1). Public: sent without a login token.
    QCoro::Task<PlazaPage> getList(int pageIndex);

private:
    UniCloudClient& m_cloud;
};

// Over the process-wide cloud client (the one installed now).
PetPlazaApi petPlazaApiProvider();

} // namespace tamora
