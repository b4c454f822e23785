/*
 * Builds the deployment settings in layers: built-in defaults, then the JSON config file, then
 * environment variables, with a later layer winning. A value that is blank or refused leaves the
 * earlier one in place, so a bad entry cannot empty a setting. The process-wide copy is loaded
 * once, on first use.
 */
#include "core/config/deployment_settings.h"

#include "base/json.h"
#include "base/log.h"

#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QStandardPaths>
#include <QUrl>

namespace tamora {

namespace {
// The single way to change the base URL, used for both file and environment, so the same check
// covers both.
void setBaseUrl(DeploymentSettings& settings, const QString& value, const QString& source) {
    const QString url = value.trimmed();
    if (!DeploymentSettings::isAcceptableBaseUrl(url)) {
        debugLog(QStringLiteral("[DeploymentSettings] refused cloudFunctionBaseUrl from ") + source +
                 QStringLiteral(": it must be https, or http to a loopback host; keeping ") +
                 settings.cloudFunctionBaseUrl);
        return;
    }
    QString cleaned = url;
    // Removes every trailing slash, so a value ending in two slashes is stored with none.
    while (cleaned.endsWith(u'/')) {
        cleaned.chop(1);
    }
    settings.cloudFunctionBaseUrl = cleaned;
}

void setText(QString& field, const QString& value) {
    const QString trimmed = value.trimmed();
    if (!trimmed.isEmpty()) {
        field = trimmed;
    }
}

void applyConfigFile(DeploymentSettings& settings, const QString& path) {
    QFile file(path);
    // Having no config file is normal and passes silently, while one that cannot be opened or
    // parsed is logged. Either way the settings stay as they were.
    if (!file.exists()) {
        return;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        logError(u"DeploymentSettings", u"read config", file.errorString());
        return;
    }
    const std::optional<Json> parsed = parseJson(file.readAll().toStdString());
    if (!parsed || !parsed->is_object()) {
        logError(u"DeploymentSettings", u"read config", path + QStringLiteral(" is not a JSON object"));
        return;
    }
    // A value of the wrong type, such as a number, is treated like a missing key and does not stop
    // the other keys from being applied.
    const auto text = [&](const char* key) -> std::optional<QString> {
        const Json* value = member(*parsed, key);
        if (value && value->is_string()) return toQString(value->get<std::string>());
        return std::nullopt;
    };
    if (auto v = text("cloudFunctionBaseUrl")) setBaseUrl(settings, *v, path);
    if (auto v = text("cloudAppId")) setText(settings.cloudAppId, *v);
    if (auto v = text("assetCdnHost")) setText(settings.assetCdnHost, *v);
    if (auto v = text("customerServiceWechat")) setText(settings.customerServiceWechat, *v);
}
} // namespace

// Accepts https to any host but plain http only to this machine. Text without a host is refused
// whatever its scheme.
bool DeploymentSettings::isAcceptableBaseUrl(const QString& text) {
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty()) {
        return false;
    }
    const QString scheme = url.scheme().toLower();
    if (scheme == QStringLiteral("https")) {
        return true;
    }
    if (scheme != QStringLiteral("http")) {
        return false;
    }
    const QString host = url.host().toLower();
    if (host == QStringLiteral("localhost")) {
        return true;
    }
    // Only a literal IP address parses here. Other host names give a null address and are refused
    // without a name lookup.
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

DeploymentSettings DeploymentSettings::load(const QString& configFilePath, const QProcessEnvironment& environment) {
    DeploymentSettings settings;
    applyConfigFile(settings, configFilePath);
    const QString url = environment.value(QStringLiteral("TAMORA_CLOUD_URL"));
    // An unset variable is skipped here, because an empty URL would otherwise be logged as
    // refused. setText ignores blanks by itself, so the two lines below need no such test.
    if (!url.isEmpty()) setBaseUrl(settings, url, QStringLiteral("TAMORA_CLOUD_URL"));
    setText(settings.cloudAppId, environment.value(QStringLiteral("TAMORA_APP_ID")));
    setText(settings.assetCdnHost, environment.value(QStringLiteral("TAMORA_ASSET_HOST")));
    return settings;
}

QString DeploymentSettings::defaultConfigFilePath() {
    return QDir(QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation))
        .filePath(QStringLiteral("config.json"));
}

const DeploymentSettings& DeploymentSettings::current() {
    // Initialised on the first call only; later edits to the file or environment take effect after
    // a restart.
    static const DeploymentSettings settings =
        load(defaultConfigFilePath(), QProcessEnvironment::systemEnvironment());
    return settings;
}

} // namespace tamora
