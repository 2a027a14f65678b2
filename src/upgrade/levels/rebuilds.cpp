#include "upgrade/levels/rebuilds.h"

#include "upgrade/levels/level_work.h"
#include "upgrade/tools/upgrade_tools.h"

namespace vostry::upgrade {

TableRebuild SystemMessagesRebuild() {
    return {QStringLiteral("SystemMessages"),
            QStringLiteral("ZUNSYSMESSDB"),
            {QStringLiteral("smsgnum"), QStringLiteral("smsgmsg")}};
}

TableRebuild VocabularyRebuild() {
    return {QStringLiteral("Vocabulary"),
            QStringLiteral("ZUNVOCABULARYDB"),
            {QStringLiteral("vocindex"), QStringLiteral("vocnum"), QStringLiteral("voctypen"),
             QStringLiteral("voctype"), QStringLiteral("word")}};
}

TableRebuild ObjectsRebuild() {
    return {QStringLiteral("Objects"),
            QStringLiteral("ZUNOBJECTDB"),
            {QStringLiteral("objnum"), QStringLiteral("objdesc"), QStringLiteral("objnoun"),
             QStringLiteral("objnumnoun"), QStringLiteral("objadject"),
             QStringLiteral("objnumadject"), QStringLiteral("objlocdesc"), QStringLiteral("objloc"),
             QStringLiteral("objweight"), QStringLiteral("objattr"), QStringLiteral("objattrn")}};
}

TableRebuild ProcessTablesRebuild() {
    return {QStringLiteral("ProcessTables"),
            QStringLiteral("ZUNPROCESSTABLESDB"),
            {QStringLiteral("canum"), QStringLiteral("estype"), QStringLiteral("w1"),
             QStringLiteral("w2"), QStringLiteral("w1num"), QStringLiteral("w2num"),
             QStringLiteral("numcas"), QStringLiteral("condacts"),
             QStringLiteral("numericcondacts")}};
}

void RebuildFromDefinitions(UpgradeSession& s, const TableRebuild& rebuild) {
    // The whole section is read and checked before the table is touched.
    const definitions::Section section =
        ReadSectionOfDefinitions(s, definitions::HeaderForm::ScanFromLineOne, rebuild.section);
    const std::vector<db::ColumnDef> layout = ColumnLayout(section);
    QStringList carried;
    for (const QString& c : rebuild.carried)
        carried << c.toLower();
    RebuildTable(
        s, rebuild.table, layout,
        [carried](const RowValues& old) {
            RowValues row;
            for (const QString& c : carried) {
                auto it = old.find(c);
                if (it != old.end()) row[c] = it->second;
            }
            return row;
        },
        &section);
}

} // namespace vostry::upgrade
