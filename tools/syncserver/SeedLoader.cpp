/*
 * Fills the server's data store from a dataset folder: settings, communities and users from
 * server.json, then schemas, then items read from files or generated by rule. load() runs the
 * steps through one Impl, which holds the first error, a schema cache and the shared load time.
 * Steps that make items meet in Impl::putItem(), which completes the headers with the help of the
 * type's schema, so the schemas have to be in place before the first item. The dataset is written
 * between begin() and commit() and rolled back when a step fails, while the marks "started" and
 * "failed" are set outside that span.
 */
#include "syncserver/SeedLoader.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <functional>
#include <map>

#include "foundation/Files.h"
#include "foundation/Iso8601.h"
#include "foundation/Json.h"
#include "foundation/Md5.h"
#include "foundation/Text.h"

namespace syncserver {

namespace {

// The search goes on behind the inserted text, so a replacement that itself contains the marker is
// not expanded again. The text searched for must not be empty: it would be found at every position
// and the loop would not end.
void replaceAll(std::string& text, const std::string& from, const std::string& to) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
}

bool endsWith(const std::string& text, const std::string& suffix) {
    // The size test comes first because the unsigned subtraction below would wrap for a text
    // shorter than the suffix.
    return text.size() >= suffix.size() &&
           text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

std::string stem(const std::string& name) {
    // Cuts at the last dot: "a.b.json" gives "a.b". Without a dot rfind() gives npos and the whole
    // name is kept.
    return name.substr(0, name.rfind('.'));
}

// The ".json" files of a folder, sorted; none when the folder is absent.
std::vector<std::string> jsonFiles(const std::string& folder) {
    std::vector<std::string> out;
    for (const auto& name : fnd::Files::list(folder).value_or(std::vector<std::string>{})) {
        if (endsWith(name, ".json")) out.push_back(name);
    }
    return out;
}

// Answers bare names, not paths: callers use them as community names or definition types and put
// the folder in front again to read from them.
std::vector<std::string> subfolders(const std::string& folder) {
    std::vector<std::string> out;
    for (const auto& name : fnd::Files::list(folder).value_or(std::vector<std::string>{})) {
        bool isDirectory = false;
        if (fnd::Files::exists(folder + "/" + name, &isDirectory) && isDirectory) out.push_back(name);
    }
    return out;
}

}  // namespace

// The state of one load. Its fields are filled by position, in the order they are declared
// throughout the struct, so adding or moving one means changing the braces in both loadSettings()
// and load().
struct SeedLoader::Impl {
    ServerData& data;
    ServerSettings& settings;
    const SeedContext& context;
    std::string error;

    bool fail(const std::string& message) {
        // Only the first message is kept, being the nearest to the cause. Answering false lets
        // callers fail and return in one statement.
        if (error.empty()) error = message;
        return false;
    }

    bool readJson(const std::string& path, const std::string& community, fnd::Value* out) {
        const auto bytes = fnd::Files::readAll(path);
        if (!bytes) return fail("cannot read " + path);
        std::string text(bytes->begin(), bytes->end());
        // Placeholders are replaced in the raw text before parsing, so they work in keys as well
        // as in values, and {{PORT}} can stand without quotes to give a number. Nothing escapes
        // the text put in, so it has to be valid JSON at that place.
        replaceAll(text, "{{BASE_URL}}", context.baseUrl);
        replaceAll(text, "{{ALT_BASE_URL}}", context.altBaseUrl);
        replaceAll(text, "{{PORT}}", std::to_string(context.port));
        replaceAll(text, "{{COMMUNITY}}", community);
        *out = fnd::Json::parse(text);
        if (out->isNil()) return fail("not valid JSON: " + path);
        return true;
    }

    // A revision id that depends only on the seed and the item, so tests can
    // expect exact values.
    std::string revisionFor(const std::string& type, const std::string& clientId) const {
        // The 32 hex digits of the MD5 are cut 8-4-4-4-12, the shape of a UUID. The clientId is
        // part of the input, so putItem() has to settle it before calling this.
        std::string hex = fnd::md5Hex(std::to_string(context.seed) + "/" + type + "/" + clientId);
        hex = fnd::text::asciiUppercase(hex);
        return hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" + hex.substr(16, 4) +
               "-" + hex.substr(20, 12);
    }

    // Schemas are all loaded before the first item, so they are looked up
    // once per type.
    std::optional<fnd::Value> schemaFor(const std::string& community, const std::string& type) {
        const std::string key = community + "/" + type;
        // A type without a schema is cached too, as nullopt. A lookup made before that type's
        // schema is loaded would go on answering that there is none.
        if (const auto cached = schemaCache.find(key); cached != schemaCache.end()) return cached->second;
        std::optional<fnd::Value> found;
        // The community's own share is searched before the global one and the first match is kept,
        // so a community's schema takes precedence over a global one of the same type.
        for (const auto& share : {community, settings.globalCommunity}) {
            for (const auto& schema : data.schemas(share)) {
                if (!found && schema["type"].isString() && schema["type"].string() == type) found = schema;
            }
        }
        schemaCache.emplace(key, found);
        return found;
    }
    std::map<std::string, std::optional<fnd::Value>> schemaCache;
    std::string start;  // the load time as header text

    // A number in [0, 1) that depends only on the seed, the type, the item
    // and the field.
    double draw(const std::string& type, std::int64_t n, const std::string& path) const {
        // No state passes from one draw to the next, so adding a field to a pattern or raising the
        // item count leaves the values of other fields and items as they were. Multiplying n by a
        // large odd constant spreads neighbouring item numbers over the 64 bits before the mixing.
        std::uint64_t x = context.seed ^ std::hash<std::string>{}(type + "/" + path) ^
                          (static_cast<std::uint64_t>(n) * 0x9E3779B97F4A7C15ull);
        // splitmix64
        x += 0x9E3779B97F4A7C15ull;
        x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
        x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
        x ^= x >> 31;
        // The upper 53 bits are kept, as many as a double holds exactly, and divided by 2 to the
        // power of 53. The largest result is thus just below 1, which the index and range sums in
        // generated() rely on.
        return static_cast<double>(x >> 11) / 9007199254740992.0;
    }

    // Builds a value from a pattern by recursion: texts get the item number in place of {n},
    // arrays and objects are built member by member, and other values pass through unchanged. The
    // path grows with each level, as in "/tags/0", so two fields with the same rule draw
    // separately.
    fnd::Value generated(const fnd::Value& pattern, const std::string& type, std::int64_t n,
                         const std::string& path) {
        if (pattern.isString()) {
            std::string text = pattern.string();
            replaceAll(text, "{n}", std::to_string(n));
            return text;
        }
        if (pattern.isArray()) {
            fnd::Array out;
            for (std::size_t i = 0; i < pattern.count(); ++i)
                out.push_back(generated(pattern[i], type, n, path + "/" + std::to_string(i)));
            return out;
        }
        if (!pattern.isDictionary()) return pattern;
        // An object with a single key may be a rule. If the key is no known rule, or its arguments
        // do not fit, control falls through to the end and the object is built as plain data. In
        // turn, a data object whose only key is, say, "date" with two arguments is taken as a
        // rule.
        if (pattern.count() == 1) {
            const auto& [rule, args] = *pattern.dictionary().begin();
            const double r = draw(type, n, path);
            if (rule == "int" && args.count() == 2) {
                const std::int64_t lo = args[0].integerValue();
                const std::int64_t hi = std::max(lo, args[1].integerValue());
                // Both ends can come out, hence the + 1. For [3, 7], r = 0.5 gives 3 + 2 = 5 (2.5
                // cut to 2) and r = 0.99 gives 3 + 4 = 7 (4.95 cut to 4). An upper end below the
                // lower one was raised to it above, so the result is then the lower end.
                return static_cast<long long>(
                    lo + static_cast<std::int64_t>(r * static_cast<double>(hi - lo + 1)));
            }
            if (rule == "decimal" && args.count() == 2) {
                const double lo = args[0].doubleValue();
                const double hi = args[1].doubleValue();
                // Rounded to two decimals: for [1, 2], r = 0.256 gives 1.256, which becomes 125.6,
                // then 126, then 1.26.
                return std::round((lo + r * (hi - lo)) * 100.0) / 100.0;
            }
            // As r stays below 1, the index stays below the count: with four choices, r = 0.6
            // gives 2.4 and picks index 2. The choice is returned as written, without replacing
            // {n} inside it.
            if (rule == "oneOf" && args.isArray() && args.count() > 0)
                return args[static_cast<std::size_t>(r * static_cast<double>(args.count()))];
            if (rule == "date" && args.count() == 2) {
                // Dates do not use r but advance evenly: the second argument is a step in seconds,
                // multiplied by the item number. With a start at midnight UTC and a step of 3600,
                // item 1 gets 01:00 and item 2 gets 02:00. A start that does not parse leaves the
                // object as plain data.
                const auto start = fnd::Iso8601::parse(args[0].stringValue());
                if (start) {
                    const double at =
                        start->timeIntervalSince1970() + static_cast<double>(n) * args[1].doubleValue();
                    return fnd::Iso8601::format(fnd::Date(at), fnd::TimeZone::utc());
                }
            }
        }
        fnd::Value out = fnd::Dictionary{};
        for (const auto& [key, member] : pattern.dictionary())
            out.set(key, generated(member, type, n, path + "/" + key));
        return out;
    }

    // Writes items 1 to count from one description file. A count given in the context takes
    // precedence over the file's own, yet the file must still hold one. Zero or less gives no
    // items.
    bool generateItems(const std::string& path, const std::string& community, const std::string& type) {
        fnd::Value description;
        if (!readJson(path, community, &description)) return false;
        if (!description.isDictionary() || !description["count"].isNumber())
            return fail(path + ": a generator needs \"count\"");
        const std::int64_t count = context.generateCount.value_or(description["count"].integerValue());
        // The default ids, such as "Task-G1", differ from the "Task-1" form that putItem() gives
        // to elements without an id, so listed and generated items of one type do not clash by
        // default.
        const std::string prefix =
            description["idPrefix"].isString() ? description["idPrefix"].string() : type + "-G";
        for (std::int64_t n = 1; n <= count; ++n) {
            fnd::Value headers = fnd::Dictionary{};
            headers.set("id", prefix + std::to_string(n));
            fnd::Value item = fnd::Dictionary{};
            item.set("headers", std::move(headers));
            item.set("data", generated(description["data"], type, n, ""));
            if (!putItem(community, type, std::move(item), static_cast<int>(n),
                         path + " item " + std::to_string(n)))
                return false;
        }
        return true;
    }

    // Completes an item's headers and stores it in the community's share.
    bool putItem(const std::string& community, const std::string& type, fnd::Value item, int position,
                 const std::string& where) {
        const auto schema = schemaFor(community, type);
        if (!schema) return fail(where + ": no schema for type \"" + type + "\"");
        fnd::Value headers = item["headers"].isDictionary() ? item["headers"] : fnd::Value(fnd::Dictionary{});
        // The type comes from the caller and replaces whatever the item's own headers say.
        headers.set("type", type);
        // The order of these three matters: the clientId falls back to the id, and the revision is
        // computed from the clientId. The third element of a "Task" file without ids gets "Task-3"
        // for both. An id that is not a text counts as missing and is replaced.
        if (!headers["id"].isString()) headers.set("id", type + "-" + std::to_string(position));
        if (!headers["clientId"].isString()) headers.set("clientId", headers["id"].string());
        if (!headers["revisionId"].isString())
            headers.set("revisionId", revisionFor(type, headers["clientId"].string()));
        if (!headers.contains("category") && (*schema)["category"].isString())
            headers.set("category", (*schema)["category"]);
        // This is the schema's community, not the share the item is stored in: an item of a global
        // type carries the global community's name here unless its schema states another.
        if (!headers.contains("community")) headers.set("community", (*schema)["community"]);
        // Formatted once per load and kept, so items without times of their own all carry the same
        // one.
        if (start.empty()) start = fnd::Iso8601::format(fnd::Date(context.now), fnd::TimeZone::utc());
        if (!headers.contains("createdAt")) headers.set("createdAt", start);
        if (!headers.contains("updatedAt")) headers.set("updatedAt", start);
        if (!headers.contains("createdBy")) headers.set("createdBy", "system");
        item.set("headers", std::move(headers));
        if (!item["data"].isDictionary()) item.set("data", fnd::Dictionary{});
        if (!data.putItem(community, item)) return fail(where + ": " + data.lastError());
        return true;
    }

    // An items-file element: item JSON, a plain data object, or a flat row.
    static fnd::Value itemFromElement(const fnd::Value& element) {
        // An object under either key is enough to take the element as item JSON and pass it on
        // unchanged. Otherwise the keys are sorted by prefix: {"h_id": "T1", "parent_id": "P1",
        // "title": "x"} gives the headers "id" and "parent_id" and the data field "title".
        if (element["headers"].isDictionary() || element["data"].isDictionary()) return element;
        fnd::Value headers = fnd::Dictionary{};
        fnd::Value data = fnd::Dictionary{};
        for (const auto& [key, value] : element.dictionary()) {
            // rfind() from position 0 matches at the start only. Keys with "h_" lose the prefix,
            // while those with "parent_" keep it, as it is part of the header's name.
            if (key.rfind("h_", 0) == 0) {
                headers.set(key.substr(2), value);
            } else if (key.rfind("parent_", 0) == 0) {
                headers.set(key, value);
            } else {
                data.set(key, value);
            }
        }
        fnd::Value item = fnd::Dictionary{};
        item.set("headers", std::move(headers));
        item.set("data", std::move(data));
        return item;
    }

    bool loadSchemaFile(const std::string& path, const std::string& share,
                        const std::string& defaultCommunity) {
        fnd::Value parsed;
        if (!readJson(path, defaultCommunity, &parsed)) return false;
        // A file may hold one schema or an array of them; both are handled as a list.
        fnd::Array list = parsed.isArray() ? parsed.array() : fnd::Array{parsed};
        for (auto& schema : list) {
            if (!schema.isDictionary() || !schema["type"].isString() || schema["type"].string().empty())
                return fail(path + ": a schema without \"type\"");
            // Has to be set before the schema is stored, because putItem() copies it into the
            // headers of the type's items.
            if (!schema["community"].isString()) schema.set("community", defaultCommunity);
            if (!data.putSchema(share, schema["type"].string(), schema))
                return fail(path + ": " + data.lastError());
        }
        return true;
    }

    bool loadGlobalSchemas(const std::string& folder) {
        // The header schema goes first: the client converts every later item's
        // headers through it.
        auto files = jsonFiles(folder);
        // The partition is stable, so the other files keep their order behind the header schema.
        std::stable_partition(files.begin(), files.end(),
                              [](const std::string& f) { return f == "SchemaHeader.json"; });
        for (const auto& file : files) {
            if (!loadSchemaFile(folder + "/" + file, settings.globalCommunity, settings.globalCommunity))
                return false;
        }
        return true;
    }

    bool loadUsers(const fnd::Value& serverJson) {
        // Communities are stored before the users, whose memberships name them.
        for (const auto& community : serverJson["communities"].array()) {
            if (!community["name"].isString()) return fail("server.json: a community without \"name\"");
            data.putCommunity(community["name"].string(), community["description"].stringValue());
        }
        for (const auto& user : serverJson["users"].array()) {
            if (!user["userId"].isString() || !user["password"].isString())
                return fail("server.json: a user without \"userId\" or \"password\"");
            UserRecord record{user["userId"].string(), user["firstName"].stringValue(),
                              user["lastName"].stringValue(), user["primaryEmail"].stringValue(),
                              user["language"].stringValue()};
            if (!data.putUser(record, user["password"].string()))
                return fail("server.json: " + data.lastError());
            for (const auto& [community, roles] : user["communities"].dictionary()) {
                // This call is made once per community whatever the list of roles holds, so a user
                // listed without roles still gets a membership. The roles are then added one by
                // one.
                data.addMembership(record.userId, community, "");
                for (const auto& role : roles.array())
                    data.addMembership(record.userId, community, role.stringValue());
            }
        }
        return true;
    }

    bool loadCommunitySchemas(const std::string& root, const std::string& community) {
        const std::string folder = root + "/" + community;
        // A folder under "communities" is enough to bring a community into being. One named in
        // server.json is stored already and is not put again, which leaves its description alone.
        if (!data.hasCommunity(community)) data.putCommunity(community, "");
        for (const auto& file : jsonFiles(folder + "/schemas")) {
            if (!loadSchemaFile(folder + "/schemas/" + file, community, community)) return false;
        }
        return true;
    }

    // Loads what a community's folder holds besides schemas, stopping at the first error. The
    // subfolder decides how a file is read, and file and folder names supply types, role names and
    // definition names, so renaming a file can change what is stored.
    bool loadCommunityData(const std::string& root, const std::string& community) {
        const std::string folder = root + "/" + community;
        for (const auto& file : jsonFiles(folder + "/relationships")) {
            const std::string path = folder + "/relationships/" + file;
            fnd::Value parsed;
            if (!readJson(path, community, &parsed)) return false;
            for (const auto& relationship : parsed.isArray() ? parsed.array() : fnd::Array{parsed}) {
                if (!relationship.isDictionary() || !relationship["name"].isString())
                    return fail(path + ": a relationship without \"name\"");
                if (!data.putRelationship(community, relationship))
                    return fail(path + ": " + data.lastError());
            }
        }
        for (const auto& defType : subfolders(folder + "/legacy-definitions")) {
            for (const auto& file : jsonFiles(folder + "/legacy-definitions/" + defType)) {
                const std::string path = folder + "/legacy-definitions/" + defType + "/" + file;
                fnd::Value definition;
                if (!readJson(path, community, &definition)) return false;
                // Legacy definitions, like the relationships above, go straight to the store
                // instead of through putItem(), so no schema is looked up for them here.
                if (!data.putLegacyDefinition(community, defType, stem(file),
                                              fnd::Json::write(definition).value_or("{}")))
                    return fail(path + ": " + data.lastError());
            }
        }
        for (const auto& file : jsonFiles(folder + "/roles")) {
            fnd::Value role;
            if (!readJson(folder + "/roles/" + file, community, &role)) return false;
            const std::string name = stem(file);
            // The file name decides the role's name, replacing a "name" given inside the file, and
            // so agrees with the item id built from it.
            role.set("name", name);
            const std::string id = "Role-" + community + "-" + name;
            // The position 0 here and in the other calls with makeItem() goes unused: it only
            // serves to number an item without an id, and makeItem() sets one.
            if (!putItem(community, "Role", makeItem(id, role), 0, folder + "/roles/" + file)) return false;
        }
        for (const auto& defType : subfolders(folder + "/definitions")) {
            for (const auto& file : jsonFiles(folder + "/definitions/" + defType)) {
                const std::string path = folder + "/definitions/" + defType + "/" + file;
                fnd::Value definition;
                if (!readJson(path, community, &definition)) return false;
                fnd::Value itemData = fnd::Dictionary{};
                itemData.set("defType", defType);
                itemData.set("type", stem(file));
                // The definition is held as JSON text inside the item. It is written again from
                // the parsed value, so its placeholders are already filled in.
                itemData.set("definition", fnd::Json::write(definition).value_or("{}"));
                if (!putItem(community, "Definition",
                             makeItem("Definition-" + defType + "-" + stem(file), itemData), 0, path))
                    return false;
            }
        }
        for (const auto& file : jsonFiles(folder + "/appdefs")) {
            fnd::Value appDef;
            if (!readJson(folder + "/appdefs/" + file, community, &appDef)) return false;
            // The item id follows "gadgetId" when the file states one, so such a file can be
            // renamed without changing the id.
            const std::string gadget =
                appDef["gadgetId"].isString() ? appDef["gadgetId"].string() : stem(file);
            if (!putItem(community, "AppDef", makeItem("AppDef-" + gadget, appDef), 0,
                         folder + "/appdefs/" + file))
                return false;
        }
        for (const auto& file : jsonFiles(folder + "/items")) {
            const std::string path = folder + "/items/" + file;
            fnd::Value list;
            if (!readJson(path, community, &list)) return false;
            if (!list.isArray()) return fail(path + ": not an array of items");
            int position = 0;
            for (const auto& element : list.array()) {
                // Counts from 1 and includes elements that have an id, so an id made from the
                // position tells the element's place in the file.
                ++position;
                const std::string where = path + " element " + std::to_string(position);
                if (!element.isDictionary()) return fail(where + ": not an object");
                if (!putItem(community, stem(file), itemFromElement(element), position, where)) return false;
            }
        }
        for (const auto& file : jsonFiles(folder + "/generate")) {
            if (!generateItems(folder + "/generate/" + file, community, stem(file))) return false;
        }
        return true;
    }

    // Sets only the two ids, to the same value, and leaves the type, revision, times and remaining
    // headers to putItem().
    static fnd::Value makeItem(const std::string& id, fnd::Value itemData) {
        fnd::Value headers = fnd::Dictionary{};
        headers.set("id", id);
        headers.set("clientId", id);
        fnd::Value item = fnd::Dictionary{};
        item.set("headers", std::move(headers));
        item.set("data", std::move(itemData));
        return item;
    }

    // Community, SystemUser and User items of every community, where the
    // dataset carries their schemas.
    bool deriveUserItems(const std::vector<std::string>& communities) {
        for (const auto& community : communities) {
            // The schema is asked for first because putItem() fails for a type without one. Here a
            // dataset lacking these schemas is accepted and gets no such items.
            if (schemaFor(community, "Community")) {
                fnd::Value itemData = fnd::Dictionary{};
                itemData.set("name", community);
                itemData.set("description", communityDescription(community));
                if (!putItem(community, "Community", makeItem(community, itemData), 0,
                             "community " + community))
                    return false;
            }
            // The members come from what loadUsers() stored, so that has to run earlier. A user
            // who belongs to two communities gets items in both, with the same ids.
            for (const auto& user : data.membersOf(community)) {
                if (schemaFor(community, "SystemUser")) {
                    fnd::Value itemData = fnd::Dictionary{};
                    itemData.set("userId", user.userId);
                    itemData.set("firstName", user.firstName);
                    itemData.set("lastName", user.lastName);
                    itemData.set("language", user.language);
                    itemData.set("validated", true);
                    if (!putItem(community, "SystemUser", makeItem("SystemUser-" + user.userId, itemData), 0,
                                 "user " + user.userId))
                        return false;
                }
                if (schemaFor(community, "User")) {
                    fnd::Value itemData = fnd::Dictionary{};
                    itemData.set("userId", user.userId);
                    itemData.set("name", user.firstName + " " + user.lastName);
                    itemData.set("firstName", user.firstName);
                    itemData.set("lastName", user.lastName);
                    itemData.set("primaryEmail", user.email);
                    if (!putItem(community, "User", makeItem("User-" + user.userId, itemData), 0,
                                 "user " + user.userId))
                        return false;
                }
            }
        }
        return true;
    }

    // load() fills the map from server.json. A community known only by its folder is not in it,
    // and the lookup goes through count() because at() would throw.
    std::string communityDescription(const std::string& community) const {
        return descriptions.count(community) ? descriptions.at(community) : "";
    }
    std::map<std::string, std::string> descriptions;
};

SeedLoader::SeedLoader(ServerData& data, ServerSettings& settings, SeedContext context)
    : data_(data), settings_(settings), context_(std::move(context)) {}

// Reads server.json alone and writes nothing to the data store. settings_ is touched only once the
// file has parsed to an object. load() reads the file again, so it does not depend on this call.
bool SeedLoader::loadSettings(const std::string& folder, std::string* error) {
    Impl impl{data_, settings_, context_, {}, {}, {}, {}};
    fnd::Value serverJson;
    bool ok = impl.readJson(folder + "/server.json", "", &serverJson);
    if (ok && !serverJson.isDictionary()) ok = impl.fail(folder + "/server.json: not an object");
    if (ok) settings_.read(serverJson);
    if (!ok && error) *error = impl.error;
    return ok;
}

// Runs the whole seeding. After a failure control still goes on to the end, but ok keeps the later
// loading steps from running, so that the rollback and the "failed" mark are reached by one path.
bool SeedLoader::load(const std::string& folder, std::string* error) {
    Impl impl{data_, settings_, context_, {}, {}, {}, {}};
    // Stored before the dataset: a kept data folder whose seeding stopped
    // short is known by it.
    data_.markSeeding("started");
    fnd::Value serverJson;
    bool ok = impl.readJson(folder + "/server.json", "", &serverJson);
    if (ok && !serverJson.isDictionary()) ok = impl.fail(folder + "/server.json: not an object");
    if (ok) {
        settings_.read(serverJson);
        for (const auto& community : serverJson["communities"].array()) {
            // Has to be filled before deriveUserItems(), which writes these descriptions into the
            // Community items.
            impl.descriptions[community["name"].stringValue()] = community["description"].stringValue();
        }
        data_.begin();
        ok = impl.loadUsers(serverJson) && impl.loadGlobalSchemas(folder + "/global/schemas");
        std::vector<std::string> communities;
        for (const auto& community : serverJson["communities"].array())
            communities.push_back(community["name"].string());
        // Communities that exist only as folders are added behind those named in server.json,
        // which keep their order from there.
        for (const auto& community : subfolders(folder + "/communities")) {
            if (std::find(communities.begin(), communities.end(), community) == communities.end())
                communities.push_back(community);
        }
        // A pass of its own over all communities: deriveUserItems() looks up schemas in each of
        // them, and schemaFor() would remember a miss for one not loaded yet.
        for (const auto& community : communities) {
            ok = ok && impl.loadCommunitySchemas(folder + "/communities", community);
        }
        // User-derived items first, so a fresh delivery carries the community
        // and its people before the data that refers to them.
        ok = ok && impl.deriveUserItems(communities);
        for (const auto& community : communities) {
            ok = ok && impl.loadCommunityData(folder + "/communities", community);
        }
        // A dataset that is broken or cannot be stored whole (a full disk)
        // must not be served in part, now or by a later server that keeps
        // the data folder: it is stored, with its "seeded" mark, whole or not
        // at all.
        if (ok && !data_.markSeeding("seeded"))
            ok = impl.fail("cannot store the dataset in the server's data folder: " + data_.lastError());
        // Tested again rather than joined to the condition above, because storing the "seeded"
        // mark may itself have failed and cleared ok.
        if (!ok)
            data_.rollback();
        else if (!data_.commit())
            ok = impl.fail("cannot store the dataset in the server's data folder: " + data_.lastError());
    }
    // Set after the rollback, which would otherwise take this mark away together with the dataset.
    // It also covers a server.json that could not be read, in which case no transaction was begun.
    if (!ok) data_.markSeeding("failed", impl.error);
    if (!ok && error) *error = impl.error;
    return ok;
}

}  // namespace syncserver
