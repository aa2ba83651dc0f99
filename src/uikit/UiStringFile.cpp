#include <QFile>

#include "uikit/UiStringTable.h"
#include "uikit/XmlDoc.h"

int LoadUiStringFile(const QString& path, const std::string& password, CUiStringTable& table) {
    if (path.isEmpty() || !password.empty()) return -1;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return -1;
    CXmlDoc doc;
    if (!doc.LoadBytes(file.readAll())) return -1;
    table.AddFromDocument(doc);
    return 0;
}
