#pragma once

#include <QProcessEnvironment>
#include <QString>

namespace tamora {

// Where this build talks to and the contact it shows. Compiled-in defaults point at the local
// cloud stand-in; "config.json" in the app config dir and the environment (TAMORA_CLOUD_URL,
// TAMORA_APP_ID, TAMORA_ASSET_HOST) override them, the environment last.
struct DeploymentSettings {
    QString cloudFunctionBaseUrl = QStringLiteral("http://127.0.0.1:8787/http/router");
    QString cloudAppId = QStringLiteral("__UNI__TAMORA");
    QString assetCdnHost = QStringLiteral("127.0.0.1:8787");
    QString customerServiceWechat = QStringLiteral("TamoraPet");

    // Defaults, then `configFilePath` (when it exists), then `environment`. A base address that is
    // neither HTTPS nor plain HTTP to a loopback host is refused with a debug line, keeping the
    // value before it.
    static DeploymentSettings load(const QString& configFilePath, const QProcessEnvironment& environment);
    // "<AppConfigLocation>/config.json".
    static QString defaultConfigFilePath();
    // Loaded once from the default places.
    static const DeploymentSettings& current();

    // HTTPS, or HTTP to 127.0.0.0/8, localhost or [::1].
    static bool isAcceptableBaseUrl(const QString& url);
};

} // namespace tamora
