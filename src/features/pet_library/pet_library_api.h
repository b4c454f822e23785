#pragma once

#include "data/models/selected_pet_ref.h"
#include "data/models/user_pet_detail.h"
#include "data/models/user_pet_list_item.h"

#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

namespace tamora {

class UniCloudClient;

// The signed-in user's pet library on the cloud: list, detail and rename. Every call needs a
// login; without a stored token the client fails before sending anything.
class PetLibraryApi final {
public:
    explicit PetLibraryApi(UniCloudClient& cloud) : m_cloud(cloud) {}

    // The user's pets in the server's order, without pets only shared with them.
    // Throws FormatException for rows that cannot be read.
    QCoro::Task<QList<UserPetListItem>> getList();
    QCoro::Task<UserPetDetail> getDetail(SelectedPetRef ref);
    // The name now stored. A blank name throws ArgumentError("name", "宠物名字不能为空") and
    // sends nothing.
    QCoro::Task<QString> renamePet(SelectedPetRef ref, QString name);

private:
    UniCloudClient& m_cloud;
};

// The rows of a list answer: its "items", else its "list", else none; rows that are not objects
// and pets only shared with the user are left out. Throws FormatException when the rows are not
// a list or a row cannot be read.
QList<UserPetListItem> petLibraryItemsFromAnswer(const Json& answer);

// Over the process-wide cloud client (the one installed now).
PetLibraryApi petLibraryApiProvider();

} // namespace tamora
