/*
 * Checks how JSON text becomes records and how records become JSON again. The tables feed text to
 * a conversion or to a record picked by class name, then compare the return value or the set and
 * valid flags with what is written back; the other tests use getters and setters directly. Three
 * things are kept apart throughout: a field's value, whether it counts as set, and whether the
 * last read found it valid. A wrong type may still count as read, and a failed read may leave the
 * old value in place. The tests build their own records and share no state but the date format,
 * which the last one puts back.
 */
#include "toluclientrecords.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QtTest>

#include <functional>
#include <memory>

using namespace OpenAPI;

namespace {

// Records by class name, built from JSON text, for the table-driven tests.
std::unique_ptr<ToluClientObject> makeRecord(const QString &name, const QString &text)
{
// T serves both as the text to compare and as the class to build, so a row has to spell the name
// exactly. A name that is not listed falls through to the null pointer at the end.
#define KWB_RECORD(T)                                                                              \
    if (name == QLatin1String(#T))                                                                 \
        return std::make_unique<T>(text);
    // A class needs a line here before a row of readAndWriteBack_data() can use it.
    KWB_RECORD(ToluClientAppInfo)
    KWB_RECORD(ToluClientAppInfoQueryResponse)
    KWB_RECORD(ToluClientAppInfoResponse)
    KWB_RECORD(ToluClientAppWishInfo)
    KWB_RECORD(ToluClientAppDeliverInfosResonse)
    KWB_RECORD(ToluClientAppDeliverResponse)
    KWB_RECORD(ToluClientCategoriesResponse)
    KWB_RECORD(ToluClientCheckAppDeliver_default_response)
    KWB_RECORD(ToluClientCheckAppCanWish_200_response)
    KWB_RECORD(ToluClientError)
    KWB_RECORD(ToluClientDownloadYmlError)
    KWB_RECORD(ToluClientFieldSort)
    KWB_RECORD(ToluClientPagination)
    KWB_RECORD(ToluClientPostAppLike_200_response)
    KWB_RECORD(ToluClientPostAppWish_200_response)
    KWB_RECORD(ToluClientSearchAppWish_200_response)
    KWB_RECORD(ToluClientUploadFile_default_response)
#undef KWB_RECORD
    return nullptr;
}

QString compact(const QJsonObject &object)
{
    // QJsonObject keeps its keys sorted, so the text does not depend on the order of the input,
    // and expected texts must list their keys in that order.
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

// JSON text written with single quotes, for readable rows.
QString j(const char *text)
{
    // Replaces every single quote, so the text cannot contain an apostrophe: {'code':1} becomes
    // {"code":1}.
    return QString::fromUtf8(text).replace(QLatin1Char('\''), QLatin1Char('"'));
}

// Has a value for each field that appInfoReply() expects to get back unchanged. The quotes are
// still single ones; apply j() before parsing.
const char *fullAppInfo = "{'appId':7,'appInfoId':'i7','appName':'Notepad','iconSaveKey':'icon/7.png',"
                          "'packageSize':1024,'packageVersion':'1.0','briefInfo':'b','descInfo':'d',"
                          "'score':4,'recommend':1,'devName':'dev','devNames':'devs','devEmail':'d@x',"
                          "'officialSite':'https://x','downloadUrl':'https://x/setup.exe'}";

} // namespace

class tst_Records : public QObject
{
    Q_OBJECT

private slots:
    // One JSON value into each field type: whether it fitted and the value afterwards
    // (the value starts as "keep" / 7 / true, so an unchanged value shows).
    void fieldConversions_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("json"); // one array element, or "absent"
        // The return value of the conversion. It does not say that the value was usable: a scalar
        // of the wrong type can return true and store 0.
        QTest::addColumn<bool>("fitted");
        QTest::addColumn<QString>("value");

        QTest::newRow("int number") << "qint32" << "200" << true << "200";
        // A 32-bit field does not parse text. The string counts as fitted but gives 0, unlike the
        // 64-bit field below, which turns "42" into 42.
        QTest::newRow("int string") << "qint32" << "\"200\"" << true << "0";
        // Not rounded or cut to 200: a number with a fraction gives 0.
        QTest::newRow("int fraction") << "qint32" << "200.5" << true << "0";
        QTest::newRow("int bool") << "qint32" << "true" << true << "0";
        // Above the 32-bit maximum of 2147483647, so the result is 0 and not the low bits of the
        // number.
        QTest::newRow("int out of range") << "qint32" << "5000000000" << true << "0";
        // From here on nothing is stored: null, an absent member, an array and an object return
        // false and leave the 7.
        QTest::newRow("int null") << "qint32" << "null" << false << "7";
        QTest::newRow("int absent") << "qint32" << "absent" << false << "7";
        QTest::newRow("int array") << "qint32" << "[1]" << false << "7";
        QTest::newRow("int object") << "qint32" << "{}" << false << "7";
        QTest::newRow("long digits string") << "qint64" << "\"42\"" << true << "42";
        QTest::newRow("long other string") << "qint64" << "\"abc\"" << true << "0";
        // The 64-bit field takes true as 1, where the 32-bit field makes it 0.
        QTest::newRow("long true") << "qint64" << "true" << true << "1";
        QTest::newRow("long false") << "qint64" << "false" << true << "0";
        QTest::newRow("long beyond 32 bits") << "qint64" << "5000000000" << true << "5000000000";
        QTest::newRow("long null") << "qint64" << "null" << false << "7";
        QTest::newRow("text string") << "QString" << "\"a b\"" << true << "a b";
        QTest::newRow("text small number") << "QString" << "12" << true << "12";
        // Numbers become text with six significant digits: 12 stays as it is, but 1234567 loses
        // its last digit and gets an exponent.
        QTest::newRow("text big number") << "QString" << "1234567" << true << "1.23457e+06";
        QTest::newRow("text false") << "QString" << "false" << true << "false";
        QTest::newRow("text object") << "QString" << "{}" << false << "keep";
        QTest::newRow("text array") << "QString" << "[]" << false << "keep";
        QTest::newRow("text null") << "QString" << "null" << false << "keep";
        QTest::newRow("bool false") << "bool" << "false" << true << "false";
        // Only a JSON boolean fits. The "true" expected in this row and the next two is the
        // starting value, not something read from the input.
        QTest::newRow("bool string") << "bool" << "\"true\"" << false << "true";
        QTest::newRow("bool number") << "bool" << "0" << false << "true";
        QTest::newRow("bool absent") << "bool" << "absent" << false << "true";
    }
    void fieldConversions()
    {
        QFETCH(QString, type);
        QFETCH(QString, json);
        QFETCH(bool, fitted);
        QFETCH(QString, value);

        // An absent member is an undefined value, which JSON text cannot express, so it comes from
        // looking up a missing key. Other values are parsed inside an array because a document
        // needs an array or an object at its top.
        const QJsonValue jval = json == QLatin1String("absent")
            ? QJsonObject().value(QStringLiteral("missing"))
            : QJsonDocument::fromJson(("[" + json + "]").toUtf8()).array().at(0);
        // A mistyped row would parse to an empty document and give an undefined value, and would
        // then pass for an absent member.
        if (json != QLatin1String("absent"))
            QVERIFY(!jval.isUndefined());
        // Start values that differ from the 0 a bad conversion stores, so "set to 0" and "left
        // alone" can be told apart.
        QString text = QStringLiteral("keep");
        qint32 i = 7;
        qint64 l = 7;
        bool b = true;
        bool ok = false;
        QString result;
        // The overload follows from the variable's type, which is why each type needs a branch of
        // its own.
        if (type == QLatin1String("qint32")) {
            ok = fromJsonValue(i, jval);
            result = toStringValue(i);
        } else if (type == QLatin1String("qint64")) {
            ok = fromJsonValue(l, jval);
            result = toStringValue(l);
        } else if (type == QLatin1String("bool")) {
            ok = fromJsonValue(b, jval);
            result = toStringValue(b);
        } else {
            ok = fromJsonValue(text, jval);
            result = text;
        }
        QCOMPARE(ok, fitted);
        QCOMPARE(result, value);
    }

    // A reply body read into its record and written back: what is written shows every
    // field that counts as set, with its value.
    void readAndWriteBack_data()
    {
        QTest::addColumn<QString>("record");
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("written");
        // True when at least one field has something to write, so it goes with a written text
        // other than {}.
        QTest::addColumn<bool>("isSet");
        // True when the required fields were read. It is independent of isSet: a record without
        // required fields is valid even if nothing was read.
        QTest::addColumn<bool>("isValid");

        // Text that is not JSON reads like an empty object, so this record fails for lack of its
        // required fields. The next row has none and stays valid.
        QTest::newRow("html page, required fields")
            << "ToluClientAppInfoResponse" << "<html>502</html>" << "{}" << false << false;
        QTest::newRow("html page, nothing required")
            << "ToluClientAppInfoQueryResponse" << "<html>502</html>" << "{}" << false << true;
        QTest::newRow("empty text") << "ToluClientPagination" << "" << "{}" << false << false;
        // The object inside the array is not looked at.
        QTest::newRow("top-level array") << "ToluClientUploadFile_default_response" << "[{\"code\":1}]"
                                         << "{}" << false << false;
        // The first 11 bytes are a complete object, then come a NUL and a brace, 13 in all.
        // Reading stops at the NUL, otherwise the brace would spoil the text. The record is
        // invalid because total alone is not enough.
        QTest::newRow("text cut at NUL")
            << "ToluClientPagination" << QString::fromUtf8("{\"total\":1}\0{", 13) << "{\"total\":1}"
            << true << false;
        // A null member is neither written nor counted as read, and result is required here.
        QTest::newRow("null is absent") << "ToluClientError" << j("{'result':null,'code':'x'}")
                                        << "{\"code\":\"x\"}" << true << false;

        // applications
        QTest::newRow("app missing") << "ToluClientAppInfoQueryResponse" << j("{'code':4000}")
                                     << "{\"code\":4000}" << true << true;
        // Keys are matched with their case: the record looks for "AppInfo", so this data holds
        // nothing and is not written. The reply is valid all the same because it requires nothing.
        QTest::newRow("app info lower-case key")
            << "ToluClientAppInfoQueryResponse"
            << j("{'result':true,'code':200,'data':{'appInfo':{'appName':'x'}}}")
            << "{\"code\":200,\"result\":true}" << true << true;
        // An empty list is left out when writing, but it is a valid one. The paging next to it is
        // kept, with its zero total.
        QTest::newRow("app list page, empty list")
            << "ToluClientAppInfoResponse"
            << j("{'result':true,'code':200,'data':{'list':[],'pagination':{'total':0,'pageIndex':1,'pageSize':20}}}")
            << "{\"code\":200,\"data\":{\"pagination\":{\"pageIndex\":1,\"pageSize\":20,\"total\":0}},\"result\":true}"
            << true << true;
        // An entry that is no object is not dropped. It keeps its place as an empty record, and
        // the list still counts as valid.
        QTest::newRow("app list, a number in the list")
            << "ToluClientAppInfoResponse" << j("{'result':true,'code':200,'data':{'list':[5]}}")
            << "{\"code\":200,\"data\":{\"list\":[{}]},\"result\":true}" << true << true;
        // The code given as text becomes 0, by the 32-bit rule above, and still counts as read.
        // With its list null, data has nothing set and is left out.
        QTest::newRow("app list, list null") << "ToluClientAppInfoResponse"
                                             << j("{'result':true,'code':'200','data':{'list':null}}")
                                             << "{\"code\":0,\"result\":true}" << true << true;
        // One record with several rules at work: score '4' and recommend 4.5 become 0, packageSize
        // '1024' is parsed because digits in text are accepted there, and devNames 7 becomes the
        // text "7".
        QTest::newRow("app record conversions")
            << "ToluClientAppInfo" << j("{'score':'4','recommend':4.5,'packageSize':'1024','devNames':7}")
            << "{\"devNames\":\"7\",\"packageSize\":1024,\"recommend\":0,\"score\":0}" << true << false;

        // wishes
        QTest::newRow("wish, like only") << "ToluClientAppWishInfo" << j("{'isLike':0}")
                                         << "{\"isLike\":0}" << true << true;
        // true and '12' both turn into 0, yet the record is valid, because isLike was present with
        // a scalar value.
        QTest::newRow("wish, like as bool") << "ToluClientAppWishInfo" << j("{'isLike':true,'hot':'12'}")
                                            << "{\"hot\":0,\"isLike\":0}" << true << true;
        // isLike is the required field, and null does not count as a value for it.
        QTest::newRow("wish, like null") << "ToluClientAppWishInfo" << j("{'isLike':null,'appName':'a'}")
                                         << "{\"appName\":\"a\"}" << true << false;
        QTest::newRow("wish, empty") << "ToluClientAppWishInfo" << "{}" << "{}" << false << false;
        // The second wish lacks isLike, which makes the whole page invalid. Both wishes are still
        // kept and written.
        QTest::newRow("wish page, one wish without like")
            << "ToluClientSearchAppWish_200_response"
            << j("{'result':true,'code':200,'data':{'list':[{'isLike':1,'wishAppId':'a'},{'wishAppId':'b'}],"
                 "'pagination':{'total':2,'pageIndex':1,'pageSize':20}}}")
            << j("{'code':200,'data':{'list':[{'isLike':1,'wishAppId':'a'},{'wishAppId':'b'}],"
                 "'pagination':{'pageIndex':1,'pageSize':20,'total':2}},'result':true}")
            << true << false;
        QTest::newRow("wish page, empty list")
            << "ToluClientSearchAppWish_200_response"
            << j("{'result':true,'code':200,'data':{'list':[],'pagination':{'total':0,'pageIndex':1,'pageSize':20}}}")
            << j("{'code':200,'data':{'pagination':{'pageIndex':1,'pageSize':20,'total':0}},'result':true}")
            << true << true;
        // The total in this page is a 32-bit number, so 5000000000 becomes 0 without making the
        // page invalid. The separate paging record in the next row holds 64 bits and keeps it.
        QTest::newRow("wish page, 64-bit total")
            << "ToluClientSearchAppWish_200_response"
            << j("{'result':true,'code':200,'data':{'list':[],'pagination':{'total':5000000000,'pageIndex':1,'pageSize':20}}}")
            << j("{'code':200,'data':{'pagination':{'pageIndex':1,'pageSize':20,'total':0}},'result':true}")
            << true << true;
        QTest::newRow("paging, 64-bit total") << "ToluClientPagination"
                                              << j("{'total':5000000000,'pageIndex':1,'pageSize':20}")
                                              << "{\"pageIndex\":1,\"pageSize\":20,\"total\":5000000000}"
                                              << true << true;
        QTest::newRow("wish post, no data") << "ToluClientPostAppWish_200_response"
                                            << j("{'result':true,'code':200}")
                                            << "{\"code\":200,\"result\":true}" << true << true;
        // false is a value and is written, whereas the empty newWishAppInfo has nothing set and is
        // left out.
        QTest::newRow("wish post, no new wish")
            << "ToluClientPostAppWish_200_response"
            << j("{'result':true,'code':200,'data':{'wishAppId':'w','hotIncrement':1,'isNewWishApp':false,'newWishAppInfo':{}}}")
            << j("{'code':200,'data':{'hotIncrement':1,'isNewWishApp':false,'wishAppId':'w'},'result':true}")
            << true << true;
        QTest::newRow("like reply") << "ToluClientPostAppLike_200_response"
                                    << j("{'result':true,'code':200,'data':{'wishAppId':'w'}}")
                                    << j("{'code':200,'data':{'wishAppId':'w'},'result':true}") << true << true;

        // deliveries
        QTest::newRow("delivery list, state as text")
            << "ToluClientAppDeliverInfosResonse"
            << j("{'result':true,'code':200,'data':{'list':[{'appName':'a','auditStatus':'2'}],"
                 "'pagination':{'total':1,'pageIndex':1,'pageSize':10}}}")
            << j("{'code':200,'data':{'list':[{'appName':'a','auditStatus':0}],"
                 "'pagination':{'pageIndex':1,'pageSize':10,'total':1}},'result':true}")
            << true << true;
        // Paging is required in this list, unlike in the app list above, where a reply without it
        // is valid.
        QTest::newRow("delivery list, no paging")
            << "ToluClientAppDeliverInfosResonse" << j("{'result':true,'code':200,'data':{'list':[{'appName':'a'}]}}")
            << j("{'code':200,'data':{'list':[{'appName':'a'}]},'result':true}") << true << false;
        // data has to be an object, so the array is ignored without harm to validity. err is kept
        // as a free object, nested array included.
        QTest::newRow("deliver reply, data array")
            << "ToluClientAppDeliverResponse" << j("{'result':true,'code':200,'data':[1],'err':{'x':[1]}}")
            << j("{'code':200,'err':{'x':[1]},'result':true}") << true << true;
        // An empty data is enough to meet the requirement, though it is not written; the next row,
        // without data, is invalid. The text in err is dropped because an object is expected
        // there.
        QTest::newRow("check deliver, empty data, text err")
            << "ToluClientCheckAppDeliver_default_response"
            << j("{'result':false,'code':3100,'data':{},'msg':'m','err':'text'}")
            << j("{'code':3100,'msg':'m','result':false}") << true << true;
        QTest::newRow("check deliver, no data") << "ToluClientCheckAppDeliver_default_response"
                                                << j("{'result':true,'code':200}")
                                                << "{\"code\":200,\"result\":true}" << true << false;

        // categories and checks
        QTest::newRow("categories, no data") << "ToluClientCategoriesResponse" << j("{'result':true,'code':200}")
                                             << "{\"code\":200,\"result\":true}" << true << true;
        // Neither paging nor sort is needed here, and err is plain text in this reply, not an
        // object.
        QTest::newRow("categories, no paging, no sort")
            << "ToluClientCategoriesResponse"
            << j("{'result':true,'code':200,'err':'e','data':{'list':[{'id':1,'name':'Office'}]}}")
            << j("{'code':200,'data':{'list':[{'id':1,'name':'Office'}]},'err':'e','result':true}") << true
            << true;
        QTest::newRow("can wish")
            << "ToluClientCheckAppCanWish_200_response"
            << j("{'result':true,'code':200,'data':{'appName':'a','packageVersion':'1','wishTime':'2024-01-02 03:04:05'}}")
            << j("{'code':200,'data':{'appName':'a','packageVersion':'1','wishTime':'2024-01-02 03:04:05'},'result':true}")
            << true << true;

        // errors and uploads
        QTest::newRow("general error, numeric code") << "ToluClientError" << j("{'result':false,'code':500}")
                                                     << "{\"code\":\"500\",\"result\":false}" << true << true;
        QTest::newRow("download error, empty data")
            << "ToluClientDownloadYmlError" << j("{'result':false,'code':404,'data':{}}")
            << "{\"code\":404,\"result\":false}" << true << false;
        QTest::newRow("upload") << "ToluClientUploadFile_default_response"
                                << j("{'result':true,'code':200,'data':{'key':'icon/a.png'}}")
                                << j("{'code':200,'data':{'key':'icon/a.png'},'result':true}") << true << true;
        QTest::newRow("upload, no data") << "ToluClientUploadFile_default_response" << j("{'result':true,'code':200}")
                                         << "{\"code\":200,\"result\":true}" << true << false;
        // Data without its key counts as missing, so the outcome is the same as in the row above.
        QTest::newRow("upload, data without key")
            << "ToluClientUploadFile_default_response" << j("{'result':true,'code':200,'data':{'name':'x'}}")
            << "{\"code\":200,\"result\":true}" << true << false;
        QTest::newRow("upload, code only") << "ToluClientUploadFile_default_response" << j("{'code':500}")
                                           << "{\"code\":500}" << true << false;
        // Nothing set and still valid, since no field is required.
        QTest::newRow("sort, nothing") << "ToluClientFieldSort" << "{}" << "{}" << false << true;
    }
    void readAndWriteBack()
    {
        QFETCH(QString, record);
        QFETCH(QString, body);
        QFETCH(QString, written);
        QFETCH(bool, isSet);
        QFETCH(bool, isValid);

        const auto r = makeRecord(record, body);
        // Stops at a name makeRecord() does not know, before the pointer is used.
        QVERIFY2(r, qPrintable(record));
        // Goes through the base class pointer, so this also shows that each record supplies its
        // own writing.
        QCOMPARE(compact(r->asJsonObject()), written);
        QCOMPARE(r->isSet(), isSet);
        QCOMPARE(r->isValid(), isValid);
    }

    void appInfoReply()
    {
        // The same reply as in the lower-case row of the table, but with the key spelled the way
        // the record looks for it.
        ToluClientAppInfoQueryResponse reply(j("{'result':true,'code':200,'data':{'AppInfo':%1}}").arg(j(fullAppInfo)));
        QVERIFY(reply.isDataSet() && reply.isDataValid());
        const ToluClientAppInfo info = reply.getData().getAppInfo();
        QVERIFY(info.isValid());
        QCOMPARE(info.getAppId(), 7);
        QCOMPARE(info.getAppName(), QStringLiteral("Notepad"));
        QCOMPARE(info.getPackageSize(), 1024);
        QCOMPARE(info.getDownloadUrl(), QStringLiteral("https://x/setup.exe"));
        // Compares objects, not text, so neither key order nor spacing matters: each field has to
        // come back with its value and its JSON type.
        QCOMPARE(info.asJsonObject(), QJsonDocument::fromJson(j(fullAppInfo).toUtf8()).object());

        // appId may be absent: the record stays valid as a whole, although the field's own valid
        // flag is false.
        QJsonObject withoutId = info.asJsonObject();
        withoutId.remove(QStringLiteral("appId"));
        ToluClientAppInfo noId;
        noId.fromJsonObject(withoutId);
        QVERIFY(noId.isValid());
        QVERIFY(!noId.isAppIdSet() && !noId.isAppIdValid());

        // One record of a page without "descInfo": both stay in the list, the table is invalid.
        QJsonObject partial = withoutId;
        // descInfo is required, so leaving it out makes this one record invalid.
        partial.remove(QStringLiteral("descInfo"));
        ToluClientAppInfoTable table;
        table.fromJsonObject(QJsonObject{{QStringLiteral("list"), QJsonArray{info.asJsonObject(), partial}},
            {QStringLiteral("pagination"), QJsonObject{{QStringLiteral("total"), 2},
                {QStringLiteral("pageIndex"), 1}, {QStringLiteral("pageSize"), 20}}}});
        QCOMPARE(table.getList().size(), 2);
        // One invalid entry clears both flags of the list, yet both entries were added, as the
        // size above shows. A false flag therefore does not mean an empty list.
        QVERIFY(!table.isListValid() && !table.isListSet());
        QVERIFY(table.isPaginationValid());
        QVERIFY(!table.isValid());
        QCOMPARE(table.getList().at(1).getAppName(), QStringLiteral("Notepad"));
    }

    // Request bodies are the indented text of their set fields, keys sorted.
    void requestBodies()
    {
        ToluClientPostAppLike_request like;
        like.setWishAppId(QStringLiteral("w1"));
        like.setLikeStatus(1);
        // likeStatus comes first although it was set last, because keys are sorted. The text is
        // indented by four spaces and ends with a line break.
        QCOMPARE(like.asJson(), QStringLiteral("{\n    \"likeStatus\": 1,\n    \"wishAppId\": \"w1\"\n}\n"));
        QVERIFY(like.isSet());
        QVERIFY(!like.isValid()); // setters leave the valid flags alone

        // The setters are called out of order on purpose for the comparison below, which has the
        // keys in sorted order.
        ToluClientCheckAppCanWish_request check;
        check.setWisherName(QStringLiteral("n"));
        check.setWisherEmail(QStringLiteral("e"));
        check.setPackageArch(QStringLiteral("amd64"));
        check.setMac(QStringLiteral("00:11:22:33:44:55"));
        check.setPackageVersion(QStringLiteral("1.0"));
        check.setAppName(QStringLiteral("a"));
        QCOMPARE(check.asJson(),
                 QStringLiteral("{\n    \"appName\": \"a\",\n    \"mac\": \"00:11:22:33:44:55\",\n"
                                "    \"packageArch\": \"amd64\",\n    \"packageVersion\": \"1.0\",\n"
                                "    \"wisherEmail\": \"e\",\n    \"wisherName\": \"n\"\n}\n"));

        ToluClientPostAppWish_request wish;
        // An empty list gives the body nothing to write, so the record stays unset even though the
        // setter was called.
        wish.setLanguageInfos({});
        QVERIFY(!wish.isSet());
        wish.setAppName(QStringLiteral("a"));
        ToluClientPostAppWish_request_languageInfos_inner lan;
        lan.setLan(QStringLiteral("zh_CN"));
        lan.setBriefInfo(QStringLiteral("b"));
        // lan is filled in but not handed over yet, and the list is still the empty one from
        // above, which is left out of the body.
        QCOMPARE(compact(wish.asJsonObject()), QStringLiteral("{\"appName\":\"a\"}"));
        wish.setLanguageInfos({lan});
        QCOMPARE(compact(wish.asJsonObject()),
                 QStringLiteral("{\"appName\":\"a\",\"languageInfos\":[{\"briefInfo\":\"b\",\"lan\":\"zh_CN\"}]}"));

        ToluClientAppDeliverCheckInfo deliver;
        deliver.setAppName(QStringLiteral("a"));
        deliver.setPackageVersion(QStringLiteral("1"));
        deliver.setPackageArch(QStringLiteral("amd64"));
        deliver.setDevName(QStringLiteral("d"));
        QCOMPARE(deliver.asJsonObject().keys(), (QStringList{"appName", "devName", "packageArch", "packageVersion"}));

        ToluClientFieldSort sort;
        // An empty object in indented form is two lines, not {}.
        QCOMPARE(sort.asJson(), QStringLiteral("{\n}\n"));
        sort.setSort(QStringLiteral("desc"));
        QCOMPARE(compact(sort.asJsonObject()), QStringLiteral("{\"sort\":\"desc\"}"));

        // A nested record with nothing set is "set" but neither written nor counted.
        ToluClientPostAppLike_200_response reply;
        reply.setData(ToluClientPostAppLike_200_response_data());
        // The field's flag comes from the setter, while isSet() looks at whether the nested record
        // has anything to write.
        QVERIFY(reply.isDataSet());
        QVERIFY(!reply.isSet());
        QCOMPARE(compact(reply.asJsonObject()), QStringLiteral("{}"));

        // The base writes compact text and keeps its object whole.
        ToluClientObject free;
        // The null deep inside has to survive, unlike a null member of a typed record, which is
        // dropped.
        free.fromJson(QStringLiteral("{ \"a\": [1, {\"b\": null}] }"));
        QCOMPARE(free.asJson(), QStringLiteral("{\"a\":[1,{\"b\":null}]}"));
        // The base has no fields of its own to count, so it reports unset and valid whatever it
        // holds.
        QVERIFY(!free.isSet());
        QVERIFY(free.isValid());
    }

    void scalarsStartAtZero()
    {
        // The failed read stores nothing, so the getters return the starting values. Without
        // starting values they would return whatever the memory held.
        const ToluClientAppInfoResponse reply(QStringLiteral("not json"));
        QCOMPARE(reply.getCode(), 0);
        QCOMPARE(reply.getResult(), false);
        QCOMPARE(ToluClientPagination().getTotal(), 0);
    }

    // A later read changes the flags and appends to lists; values that are not read again stay.
    void readingAgain()
    {
        const QString page = j("{'result':true,'code':200,'data':{'list':[{'isLike':0}],'pagination':{'total':1,'pageIndex':1,'pageSize':1}}}");
        ToluClientSearchAppWish_200_response reply(page);
        // Reads the same text a second time: the list grows from one entry to 1 + 1 = 2 and is not
        // replaced. Use a fresh record where a list must hold a single reply.
        reply.fromJson(page);
        QCOMPARE(reply.getData().getList().size(), 2);
        QVERIFY(reply.isValid());

        // An empty object clears the flags of the outer fields, but code keeps its 200. Check
        // isCodeSet() before trusting getCode() on a record that is read again.
        reply.fromJson(QStringLiteral("{}"));
        QVERIFY(!reply.isCodeSet() && !reply.isCodeValid() && !reply.isDataSet());
        QCOMPARE(reply.getCode(), 200);
        QVERIFY(!reply.isValid());
        // The nested data was not touched by the failed read, so it is still written.
        QCOMPARE(compact(reply.asJsonObject()),
                 j("{'data':{'list':[{'isLike':0},{'isLike':0}],'pagination':{'pageIndex':1,'pageSize':1,'total':1}}}"));

        // A nested object without a required member: outer flags false, inner values kept.
        ToluClientUploadFile_default_response upload(j("{'result':true,'code':200,'data':{'key':7}}"));
        // The number 7 is accepted as a key and stored as the text "7", which the last check of
        // this test finds again.
        QVERIFY(upload.isDataValid());
        upload.fromJson(j("{'data':{}}"));
        QVERIFY(!upload.isDataSet() && !upload.isDataValid());
        QCOMPARE(upload.getData().getKey(), QStringLiteral("7"));
    }

    void listFieldFlags()
    {
        ToluClientAppInfoTable table(j("{'list':[]}"));
        // The field flags report that a list was present and readable. Whether the record is set
        // depends on there being an entry to write.
        QVERIFY(table.isListSet() && table.isListValid());
        QVERIFY(!table.isSet());
        QCOMPARE(compact(table.asJsonObject()), QStringLiteral("{}"));
    }

    void otherConversions()
    {
        QCOMPARE(toStringValue(1234567.0), QStringLiteral("1.23457e+06"));
        // Five bytes go in, but the text ends at the NUL and keeps two of them.
        QCOMPARE(toStringValue(QByteArray("ab\0cd", 5)), QStringLiteral("ab"));
        QCOMPARE(toStringValue(QDate(2024, 2, 3)), QStringLiteral("2024-02-03"));
        bool b = false;
        // A false return does not promise an untouched target: "True" is refused, yet b goes from
        // false to true, and below it "x" turns i from 5 into 0.
        QVERIFY(!fromStringValue(QStringLiteral("True"), b));
        QVERIFY(b);
        qint32 i = 5;
        QVERIFY(!fromStringValue(QStringLiteral("x"), i));
        QCOMPARE(i, 0);
        QString s = QStringLiteral("keep");
        // An empty text is refused as a string, and an empty JSON string is refused as bytes.
        QVERIFY(!fromStringValue(QString(), s));
        QByteArray bytes("keep");
        QVERIFY(!fromJsonValue(bytes, QJsonValue(QString())));
        // Bytes travel as Base64, so "aGk=" is stored as "hi" and written back in its encoded
        // form.
        QVERIFY(fromJsonValue(bytes, QJsonValue(QStringLiteral("aGk="))));
        QCOMPARE(bytes, QByteArray("hi"));
        QCOMPARE(toJsonValue(bytes), QJsonValue(QStringLiteral("aGk=")));
        QDate date;
        // February has no 30th day; the date is refused, not moved into March.
        QVERIFY(!fromJsonValue(date, QJsonValue(QStringLiteral("2024-02-30"))));
        double d = 1;
        // A number in quotes is not accepted for a double, in contrast to the 64-bit integer in
        // the table above.
        QVERIFY(!fromJsonValue(d, QJsonValue(QStringLiteral("2"))));
        QVERIFY(fromJsonValue(d, QJsonValue(2.5)));
        QCOMPARE(d, 2.5);

        ToluClientFieldSort sort;
        sort.setField(QStringLiteral("f"));
        // Broken text returns false and leaves the field set before it.
        QVERIFY(!fromStringValue(QStringLiteral("{broken"), sort));
        QCOMPARE(sort.getField(), QStringLiteral("f"));
        QVERIFY(fromStringValue(QStringLiteral("{\"sort\":\"asc\"}"), sort));
        QCOMPARE(sort.getSort(), QStringLiteral("asc"));

        QList<ToluClientCategoryInfo> list;
        QVERIFY(fromJsonValue(list, QJsonArray{}));
        // The 3 is no object, so the call returns false, but both entries are added all the same.
        // The empty array before added none, hence the size of 2.
        QVERIFY(!fromJsonValue(list, QJsonArray{QJsonObject{{"id", 1}, {"name", "a"}}, 3}));
        QCOMPARE(list.size(), 2);

        ToluClientEnum e;
        // The enum carries the text itself, which comes out unchanged both as a string and as
        // JSON.
        QVERIFY(fromJsonValue(e, QJsonValue(QStringLiteral("beta"))));
        QCOMPARE(toStringValue(e), QStringLiteral("beta"));
        QCOMPARE(toJsonValue(e), QJsonValue(QStringLiteral("beta")));
    }

    void dateTimeFormat()
    {
        const QDateTime when(QDate(2024, 5, 6), QTime(7, 8, 9));
        QCOMPARE(toStringValue(when), QStringLiteral("2024-05-06T07:08:09"));
        // Changes the format for writing and for reading alike, and it stays in force after this
        // function ends.
        QVERIFY(setDateTimeFormat(QStringLiteral("dd.MM.yyyy hh:mm:ss")));
        QCOMPARE(toStringValue(when), QStringLiteral("06.05.2024 07:08:09"));
        QDateTime read;
        QVERIFY(fromJsonValue(read, QJsonValue(QStringLiteral("06.05.2024 07:08:09"))));
        QCOMPARE(read, when);
        QVERIFY(!fromStringValue(QStringLiteral("2024-05-06"), read)); // not the format in force
        // Puts the ISO format back for whatever runs later. The check after it confirms the text
        // is the same as at the start.
        QVERIFY(setDateTimeFormat(Qt::ISODate));
        QCOMPARE(toStringValue(when), QStringLiteral("2024-05-06T07:08:09"));
    }
};

// No display is needed, as there is nothing here but data classes. The moc include that follows
// supplies the code for the Q_OBJECT class defined in this .cpp file.
QTEST_GUILESS_MAIN(tst_Records)
#include "tst_records.moc"
