/*
 * Carries an interface-string file through decryption by CDataDocument and parsing by CXmlDoc,
 * then merges it into the table, which is touched only once both have succeeded.
 */
#include "datafiles/DataDocument.h"
#include "uikit/UiStringTable.h"
#include "uikit/XmlDoc.h"

int LoadUiStringFile(const QString& path, const std::string& password, CUiStringTable& table) {
    if (path.isEmpty())
        return -1;
    // Decrypted in memory: the plain text never reaches the disk.
    CDataDocument file;
    if (file.LoadFile(path.toStdString(), password, "UiString") != 0)
        return -1;
    std::string xml;
    file.GetXml(xml);
    CXmlDoc doc;
    if (!doc.LoadBytes(QByteArray::fromStdString(xml)))
        return -1;
    table.AddFromDocument(doc);
    return 0;
}
