#pragma once

#include <QString>

namespace tamora {

// The order the creation wizard follows. Only its identity is needed until the order flow
// (payment, generation progress) is built on top of it.
struct PetOrder {
    QString orderId;
    bool operator==(const PetOrder&) const = default;
};

// A payment waiting to be scanned.
struct PaymentSession {
    QString orderId;
    QString provider = QStringLiteral("unknown");
    QString qrCode;
    qint64 totalFee = 0; // fen
    QString qrCodeFormat;

    bool isNetworkQrCode() const { return qrCodeFormat == u"url"; }
    bool operator==(const PaymentSession&) const = default;
};

} // namespace tamora
