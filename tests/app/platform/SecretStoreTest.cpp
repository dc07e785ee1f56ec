// The remembered passwords in a real secret store: gnome-keyring on a private session bus, set
// up by with_secret_service.sh, which CTest runs this program under. Stored, read back and
// changed through the store; values of the older forms moved into it; a locked keyring that
// refuses and a service that does not answer, both of which leave the protected form and lose
// nothing.
#include "platform/SecretStore.h"
#include "platform/SettingsStore.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDBusVariant>
#include <QElapsedTimer>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <functional>
#include <sys/types.h>

using sealdoc::TPasswordProtection;
using sealdoc::TSecretStatus;
using sealdoc::TSecretStore;
using sealdoc::TSettingsStore;
using sealdoc::TUnprotectStatus;

namespace {

constexpr const char* Service = "sealdoc"; // where the settings store keeps its passwords
constexpr const char* SecretsName = "org.freedesktop.secrets";
constexpr const char* SecretsPath = "/org/freedesktop/secrets";

// A secret as the Secret Service carries it: (session, parameters, value, content type).
struct TSecretValue {
    QDBusObjectPath Session;
    QByteArray Parameters;
    QByteArray Value;
    QString ContentType;
};

QDBusArgument& operator<<(QDBusArgument& argument, const TSecretValue& secret) {
    argument.beginStructure();
    argument << secret.Session << secret.Parameters << secret.Value << secret.ContentType;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, TSecretValue& secret) {
    argument.beginStructure();
    argument >> secret.Session >> secret.Parameters >> secret.Value >> secret.ContentType;
    argument.endStructure();
    return argument;
}

} // namespace

Q_DECLARE_METATYPE(TSecretValue)

namespace {

// Calls a method of the secret service with plain messages: a QDBusInterface would introspect
// the service and keep a metaobject that Qt never frees (a leak report under LeakSanitizer).
class TSecretServiceCall {
public:
    explicit TSecretServiceCall(const char* interface = "org.freedesktop.Secret.Service")
        : FInterface(QString::fromLatin1(interface)) {}
    template <typename... TArguments>
    QDBusMessage call(const char* method, const TArguments&... arguments) const {
        QDBusMessage message = QDBusMessage::createMethodCall(SecretsName, SecretsPath, FInterface,
                                                              QString::fromLatin1(method));
        message.setArguments({QVariant::fromValue(arguments)...});
        return QDBusConnection::sessionBus().call(message);
    }

private:
    QString FInterface;
};

TSecretServiceCall SecretService(const char* interface = "org.freedesktop.Secret.Service") {
    return TSecretServiceCall(interface);
}

QDBusObjectPath DefaultCollection() {
    const QDBusReply<QDBusObjectPath> reply = SecretService().call("ReadAlias", QString("default"));
    return reply.isValid() ? reply.value() : QDBusObjectPath();
}

// Locks the keyring the passwords are written to, as it is after a timeout or a new login.
bool LockKeyring() {
    const QList<QDBusObjectPath> collections{DefaultCollection()};
    return SecretService().call("Lock", collections).type() == QDBusMessage::ReplyMessage;
}

// Unlocks it again with the password with_secret_service.sh made it with, through
// gnome-keyring's own interface, which asks nobody.
bool UnlockKeyring() {
    qDBusRegisterMetaType<TSecretValue>();
    const QDBusMessage opened =
        SecretService().call("OpenSession", QString("plain"), QDBusVariant(QString()));
    if (opened.type() != QDBusMessage::ReplyMessage || opened.arguments().size() != 2) return false;
    TSecretValue master;
    master.Session = opened.arguments()[1].value<QDBusObjectPath>();
    master.Value = qgetenv("SEALDOC_TEST_KEYRING_PASSWORD");
    master.ContentType = "text/plain";
    return SecretService("org.gnome.keyring.InternalUnsupportedGuiltRiddenInterface")
               .call("UnlockWithMasterPassword", DefaultCollection(), master)
               .type() == QDBusMessage::ReplyMessage;
}

// Stops the secret service's process for as long as the object lives: requests reach it and
// are never answered.
class TStoppedService {
public:
    TStoppedService()
        : FPid(static_cast<pid_t>(
              QDBusConnection::sessionBus().interface()->servicePid(SecretsName).value())) {
        if (FPid > 0) ::kill(FPid, SIGSTOP);
    }
    ~TStoppedService() { Resume(); }
    TStoppedService(const TStoppedService&) = delete;
    TStoppedService& operator=(const TStoppedService&) = delete;

    bool Stopped() const { return FPid > 0; }
    void Resume() {
        if (FPid > 0) ::kill(FPid, SIGCONT);
        FPid = 0;
    }

private:
    pid_t FPid;
};

// The secret the settings store keeps for the value key, under its named entry.
QString StoredSecret(const QString& key) {
    const auto read = TSecretStore(Service).Read(key, TSettingsStore::SecretLabel(key));
    return read.Status == TSecretStatus::Ok ? read.Secret : QString("<none>");
}

QVariant PropertyOf(const QString& path, const char* interface, const char* name) {
    QDBusMessage message =
        QDBusMessage::createMethodCall(SecretsName, path, "org.freedesktop.DBus.Properties", "Get");
    message.setArguments({QString::fromLatin1(interface), QString::fromLatin1(name)});
    const QDBusReply<QDBusVariant> reply = QDBusConnection::sessionBus().call(message);
    return reply.isValid() ? reply.value().variant() : QVariant();
}

// The names a keyring viewer shows for the items of the default collection.
QStringList ItemLabels() {
    const QVariant items =
        PropertyOf(DefaultCollection().path(), "org.freedesktop.Secret.Collection", "Items");
    QStringList labels;
    for (const QDBusObjectPath& item :
         qdbus_cast<QList<QDBusObjectPath>>(items.value<QDBusArgument>()))
        labels << PropertyOf(item.path(), "org.freedesktop.Secret.Item", "Label").toString();
    return labels;
}

qint64 MillisecondsOf(const std::function<void()>& work) {
    QElapsedTimer clock;
    clock.start();
    work();
    return clock.elapsed();
}

} // namespace

class TestSecretStore : public QObject {
    Q_OBJECT

private:
    QTemporaryDir* FFolder = nullptr;

    QString SettingsFileText() const {
        QFile file(TSettingsStore().FileName());
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

private slots:
    void initTestCase() {
        // Run by hand without the wrapper, this program would reach the user's own keyring.
        if (qEnvironmentVariableIsEmpty("SEALDOC_TEST_KEYRING_PASSWORD")) {
            if (qEnvironmentVariableIsSet("CI")) QFAIL("run under with_secret_service.sh");
            QSKIP("needs a private secret service: run it under with_secret_service.sh");
        }
        QVERIFY2(TSecretStore(Service).Answers(), "the private secret service does not answer");
    }

    void init() {
        FFolder = new QTemporaryDir;
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, FFolder->path());
        for (const char* key : {"userpass", "ownerpass"}) {
            QCOMPARE(TSecretStore(Service).Remove(key), TSecretStatus::Ok);
            QCOMPARE(TSecretStore(Service).Remove(key, TSettingsStore::SecretLabel(key)),
                     TSecretStatus::Ok);
        }
    }
    void cleanup() {
        UnlockKeyring(); // after a test that failed while it was locked
        delete FFolder;
        FFolder = nullptr;
    }

    void passwordsLiveInTheSecretStore() {
        TSettingsStore store;
        QVERIFY(store.UsesSecretStore());
        store.WritePassword("userpass", "s3cret p\u00e4ss");
        store.WritePassword("ownerpass", "owner s3cret");
        QCOMPARE(store.Read("userpass"), QString(TSettingsStore::SecretStoreMarker));
        QCOMPARE(StoredSecret("userpass"), QString("s3cret p\u00e4ss"));
        QCOMPARE(StoredSecret("ownerpass"), QString("owner s3cret"));
        // A keyring viewer tells the two entries apart by their names.
        const QStringList labels = ItemLabels();
        QVERIFY2(labels.contains("sealdoc user password"), qPrintable(labels.join(", ")));
        QVERIFY2(labels.contains("sealdoc owner password"), qPrintable(labels.join(", ")));
        // Nothing of them on disk, and no key file was needed.
        QVERIFY(!SettingsFileText().contains("s3cret"));
        QVERIFY(!QFile::exists(store.Protection().KeyFile()));

        // Changed, then read back by the store of a later start.
        store.WritePassword("userpass", "changed");
        QCOMPARE(StoredSecret("userpass"), QString("changed"));
        {
            const TSettingsStore later;
            QCOMPARE(later.ReadPassword("userpass").Status, TUnprotectStatus::Ok);
            QCOMPARE(later.ReadPassword("userpass").Password, QString("changed"));
            QCOMPARE(later.ReadPassword("ownerpass").Password, QString("owner s3cret"));
        }

        // No password is no value, and leaves nothing in the store.
        store.WritePassword("userpass", "");
        QCOMPARE(store.Read("userpass"), QString());
        QCOMPARE(StoredSecret("userpass"), QString("<none>"));
        QCOMPARE(store.ReadPassword("userpass").Status, TUnprotectStatus::Ok);
        QCOMPARE(store.ReadPassword("userpass").Password, QString());
    }

    void passwordsOfEarlierVersionsMoveToTheirNamedEntries() {
        // An earlier version kept the password under the store's service and the value's name.
        QCOMPARE(TSecretStore(Service).Write("userpass", "kept earlier"), TSecretStatus::Ok);
        TSettingsStore store;
        store.Write("userpass", TSettingsStore::EarlierSecretStoreMarker);

        QCOMPARE(store.ReadPassword("userpass").Password, QString("kept earlier"));
        QCOMPARE(store.Read("userpass"), QString(TSettingsStore::SecretStoreMarker));
        QCOMPARE(StoredSecret("userpass"), QString("kept earlier"));
        QCOMPARE(TSecretStore(Service).Read("userpass").Status, TSecretStatus::Missing);
        QCOMPARE(TSettingsStore().ReadPassword("userpass").Password, QString("kept earlier"));
    }

    void olderFormsMoveIntoTheStoreOnTheNextChange_data() {
        QTest::addColumn<bool>("protectedForm"); // else a plain value
        QTest::addColumn<TUnprotectStatus>("status");
        QTest::newRow("protected") << true << TUnprotectStatus::Ok;
        QTest::newRow("plain") << false << TUnprotectStatus::PlainValue;
    }
    void olderFormsMoveIntoTheStoreOnTheNextChange() {
        QFETCH(bool, protectedForm);
        QFETCH(TUnprotectStatus, status);
        TSettingsStore store;
        const QString old =
            protectedForm ? store.Protection().Protect("kept before") : "kept before";
        store.Write("userpass", old);

        // Read as before; reading moves nothing.
        QCOMPARE(store.ReadPassword("userpass").Status, status);
        QCOMPARE(store.ReadPassword("userpass").Password, QString("kept before"));
        QCOMPARE(store.Read("userpass"), old);

        store.WritePassword("userpass", "kept before");
        QCOMPARE(store.Read("userpass"), QString(TSettingsStore::SecretStoreMarker));
        QCOMPARE(StoredSecret("userpass"), QString("kept before"));
        QCOMPARE(store.ReadPassword("userpass").Status, TUnprotectStatus::Ok);
        QVERIFY(!SettingsFileText().contains("kept before"));
    }

    void lockedKeyringRefusesAndNothingIsLost() {
        TSettingsStore().WritePassword("ownerpass", "before the lock");
        QVERIFY(!TSecretStore(Service).Locked());
        QVERIFY(LockKeyring());
        // A request now asks the user to unlock the keyring, and is waited for that long.
        QVERIFY(TSecretStore(Service).Locked());
        {
            // A store asked first for a write: refused, so the password is kept protected.
            TSettingsStore store;
            const qint64 took =
                MillisecondsOf([&] { store.WritePassword("userpass", "locked out"); });
            QVERIFY2(took < TSecretStore::DefaultTimeout.count(),
                     qPrintable(QString::number(took)));
            QVERIFY(TPasswordProtection::IsProtected(store.Read("userpass")));
            QCOMPARE(store.ReadPassword("userpass").Password, QString("locked out"));
            QVERIFY(!store.UsesSecretStore());
        }
        {
            // A password the locked store holds cannot be read now: no empty password, and
            // its marker stays for when the store opens again.
            const TSettingsStore store;
            QCOMPARE(store.ReadPassword("ownerpass").Status, TUnprotectStatus::Unreadable);
            QCOMPARE(store.ReadPassword("ownerpass").Password, QString());
            QCOMPARE(store.Read("ownerpass"), QString(TSettingsStore::SecretStoreMarker));
        }
        QVERIFY(UnlockKeyring());
        TSettingsStore store;
        QCOMPARE(store.ReadPassword("ownerpass").Password, QString("before the lock"));
        store.WritePassword("userpass", "locked out");
        QCOMPARE(store.Read("userpass"), QString(TSettingsStore::SecretStoreMarker));
        QCOMPARE(StoredSecret("userpass"), QString("locked out"));
    }

    void serviceThatDoesNotAnswerIsWaitedForOnce() {
        TSettingsStore store;
        QVERIFY(store.UsesSecretStore());
        TStoppedService stopped;
        QVERIFY(stopped.Stopped());

        // The first request waits for its timeout (a coarse timer: give or take 5 %), far short
        // of D-Bus's own 25 s, then the password is kept protected.
        const qint64 timeout = TSecretStore::DefaultTimeout.count();
        const qint64 first = MillisecondsOf([&] { store.WritePassword("userpass", "waited"); });
        QVERIFY2(first >= timeout * 9 / 10 && first < timeout + 5000,
                 qPrintable(QString::number(first)));
        QVERIFY(TPasswordProtection::IsProtected(store.Read("userpass")));
        QCOMPARE(store.ReadPassword("userpass").Password, QString("waited"));
        QVERIFY(!store.UsesSecretStore());

        // The store is not asked again while that request is unanswered, by anyone.
        const qint64 second = MillisecondsOf([&] {
            store.WritePassword("userpass", "at once");
            TSettingsStore().WritePassword("ownerpass", "at once too");
        });
        QVERIFY2(second < 1000, qPrintable(QString::number(second)));
        QCOMPARE(store.ReadPassword("userpass").Password, QString("at once"));
        QVERIFY(TPasswordProtection::IsProtected(store.Read("ownerpass")));

        // Once the service answers the request, the store is used again.
        stopped.Resume();
        QTRY_VERIFY(store.UsesSecretStore());
        store.WritePassword("userpass", "stored again");
        QCOMPARE(store.Read("userpass"), QString(TSettingsStore::SecretStoreMarker));
        QCOMPARE(StoredSecret("userpass"), QString("stored again"));
    }
};

QTEST_GUILESS_MAIN(TestSecretStore)
#include "SecretStoreTest.moc"
