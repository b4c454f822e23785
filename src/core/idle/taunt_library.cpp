/*
 * Supplies the pet's spoken lines: a fixed greeting, and a list from which one line is drawn with
 * the caller's random engine. The draw advances that engine, so the caller's seed decides the
 * sequence.
 */
#include "core/idle/taunt_library.h"

namespace tamora {

// The same text is also the first entry of randomTaunts(), so it can come up again as a random
// line.
QString bootTaunt() {
    return QStringLiteral("主人，我很想你！");
}

const QStringList& randomTaunts() {
    // Built on the first call and shared afterwards, so callers can hold the returned reference
    // without copying the list.
    static const QStringList taunts{
        QStringLiteral("主人，我很想你！"),
        QStringLiteral("现在你在想谁呢？"),
        QStringLiteral("累坏我宝了，偷个懒歇会吧！"),
        QStringLiteral("我想你了，你想我了吗？"),
        QStringLiteral("世界万般好，不及你一半好!"),
        QStringLiteral("万事不用愁，咱家为你加油！"),
        QStringLiteral("你不用多好，有你就是最好！"),
        QStringLiteral("主人啥时候带我吃香喝辣的？"),
        QStringLiteral("再忙也陪陪我嘛！"),
        QStringLiteral("肚子咕咕叫，快喂我好吃的嘛"),
        QStringLiteral("空空的肚子，急需美食投喂"),
        QStringLiteral("和主人贴贴最幸福！"),
        QStringLiteral("再不吃东西，我就要啃屏幕咯"),
        QStringLiteral("你好久都没理我了……"),
        QStringLiteral("孤零零的，有点难过呢"),
        QStringLiteral("哼，我才不要主动搭话"),
        QStringLiteral("我就在这儿，陪着你哦"),
        QStringLiteral("忙完啦？来聊两句吧"),
        QStringLiteral("最喜欢主人啦，贴贴～"),
        QStringLiteral("一刻都不想离开你身边"),
        QStringLiteral("抓到你啦，不许偷偷忽略我"),
        QStringLiteral("身体棒棒，陪你一整天"),
        QStringLiteral("状态在线，随时陪玩哦"),
        QStringLiteral("精力爆棚，想到处溜达！"),
        QStringLiteral("浑身充满力气，太开心啦"),
        QStringLiteral("摸鱼时间到，快乐加倍！"),
        QStringLiteral("键盘敲累啦，抬头看看我呗"),
        QStringLiteral("不管多忙，我一直陪着你"),
        QStringLiteral("累了就歇歇，我在身边哦"),
        QStringLiteral("平凡时光，有我就很美好"),
        QStringLiteral("偷偷溜一圈，吓唬一下主人"),
        QStringLiteral("猜猜我下一秒要去哪里？"),
        QStringLiteral("被你摸到啦，痒痒~"),
        QStringLiteral("嘿嘿，就喜欢和你玩耍"),
        QStringLiteral("一直陪着你，静静守着屏幕"),
    };
    return taunts;
}

QString randomTaunt(std::mt19937& random) {
    const QStringList& taunts = randomTaunts();
    // Both bounds are inclusive, hence size - 1: three lines would give indexes 0 to 2. The list
    // must keep at least one line, or the range is invalid.
    std::uniform_int_distribution<qsizetype> pick(0, taunts.size() - 1);
    return taunts.at(pick(random));
}

} // namespace tamora
