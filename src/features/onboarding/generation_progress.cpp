/*
 * Turns an order's status, and the flag that its clips are downloading, into the texts, progress
 * and stage indices to show. generationViewOf() takes title, progress and last finished stage from
 * baseViewOf() and derives the running stage from the last of these. The failure text and the
 * failure button are chosen separately, and both consult isServiceConfigurationFailure().
 */
#include "features/onboarding/generation_progress.h"

namespace tamora {

const QStringList& generationStages() {
    static const QStringList stages = {QStringLiteral("读懂爱宠的照片"), QStringLiteral("还原独特外形"),
                                       QStringLiteral("赋予可爱动作"), QStringLiteral("准备入住桌面")};
    return stages;
}

namespace {
// Leaves activeStageIndex at its default of -1 for generationViewOf() to fill in. Stage indices
// count from 0, so a completed index of 2 means that three of the four stages are done.
GenerationView baseViewOf(const PetOrder& order, bool materializing) {
    if (materializing) return {QStringLiteral("正在接爱宠来到桌面"), 0.95, 2, QStringLiteral("download")};
    switch (order.status) {
    case PetOrderStatus::pendingPayment:
        return {QStringLiteral("等待支付确认"), 0.05, -1};
    case PetOrderStatus::unknown:
        return {QStringLiteral("正在认识你的爱宠"), 0.05, -1};
    case PetOrderStatus::paid:
        return {QStringLiteral("正在准备爱宠形象"), 0.15, -1};
    case PetOrderStatus::generationQueued:
        return {QStringLiteral("正在准备爱宠形象"), 0.25, -1};
    case PetOrderStatus::generating: {
        // Spreads generation over 0.25 to 0.90 for an order progress of 0 to 1: 0.4 gives 0.25 +
        // 0.26 = 0.51. It starts at the value of a queued order and ends at that of a completed
        // one.
        const double progress = 0.25 + 0.65 * order.progress;
        const QString stage = order.stage.value_or(QString());
        if (stage == u"PREPARE" || stage == u"POLL_MASTER_IMAGE") return {QStringLiteral("正在观察爱宠的模样"), progress, -1};
        if (stage == u"SUBMIT_VIDEOS") return {QStringLiteral("正在还原爱宠的外形"), progress, 1};
        if (stage == u"POLL_VIDEOS") return {QStringLiteral("正在赋予爱宠灵动动作"), progress, 1};
        if (stage == u"DONE") return {QStringLiteral("爱宠准备好与你见面啦"), progress, 2};
        // An absent or unknown stage still shows the progress, with no stage ticked off.
        return {QStringLiteral("正在认识你的爱宠"), progress, -1};
    }
    case PetOrderStatus::completed:
        return {QStringLiteral("爱宠准备好与你见面啦"), 0.9, 2};
    case PetOrderStatus::paymentFailed:
        return {QStringLiteral("支付未完成"), order.progress, -1};
    case PetOrderStatus::generationFailed:
        return {QStringLiteral("爱宠形象生成遇到问题"), order.progress, -1};
    case PetOrderStatus::cancelled:
        return {QStringLiteral("爱宠生成已取消"), order.progress, -1};
    }
    return {};
}
} // namespace

GenerationView generationViewOf(const PetOrder& order, bool materializing) {
    GenerationView view = baseViewOf(order, materializing);
    // While materializing, the order counts as running whatever its status says.
    const bool stopped = !materializing && (order.status == PetOrderStatus::pendingPayment ||
                                            order.status == PetOrderStatus::paymentFailed ||
                                            order.status == PetOrderStatus::generationFailed ||
                                            order.status == PetOrderStatus::cancelled);
    const int next = view.completedStageIndex + 1;
    // After stage 1 the running one is 2, and with none done (-1) it is 0; past the last stage
    // there is nothing left to run, hence -1.
    view.activeStageIndex = !stopped && next < generationStages().size() ? next : -1;
    return view;
}

bool isServiceConfigurationFailure(const PetOrder& order) {
    const QString code = order.failureCode.value_or(QString()).trimmed().toUpper();
    return code == u"IMAGE_PROVIDER_UNAVAILABLE" || code == u"ARK_API_KEY_MISSING";
}

QString failureMessageOf(const PetOrder& order) {
    const QString own = order.failureMessage.value_or(QString()).trimmed();
    if (!own.isEmpty()) return own;
    switch (order.status) {
    case PetOrderStatus::paymentFailed:
        return QStringLiteral("支付未完成，请确认支付状态后再次尝试");
    case PetOrderStatus::generationFailed:
        if (isServiceConfigurationFailure(order)) return QStringLiteral("生成服务暂不可用，请联系管理员");
        break;
    case PetOrderStatus::cancelled:
        return QStringLiteral("爱宠生成已取消，请重新选择版本");
    default:
        break;
    }
    return QStringLiteral("爱宠形象生成遇到问题，请重新创建");
}

QString failureActionOf(const PetOrder& order) {
    // Tested before the status, because a generationFailed order with such a code would otherwise
    // offer to create the pet again.
    if (isServiceConfigurationFailure(order)) return QStringLiteral("返回我的宠物");
    return order.status == PetOrderStatus::generationFailed ? QStringLiteral("重新创建") : QStringLiteral("重新选择版本");
}

} // namespace tamora
