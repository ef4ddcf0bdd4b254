/*
 * Holds fixed tables of common passwords, words and PINs and offers them as look-up collections.
 * Each collection is built from its tables on first use and then shared by reference for the rest
 * of the run; C++ makes that first build of a local static thread-safe. The PIN collection also
 * draws on the password list, so a number added there can widen what containsCommonPIN() finds.
 * Look-ups in the sets are exact and case-sensitive, and the entries are in lower case, so
 * "Dragon" is not found as "dragon".
 */
#include "TovraSecurityMode/CommonCredentials.h"

#include <algorithm>

namespace tovra::CommonCredentials {

namespace {

// Written by hand: 37 eight-digit numbers, 3 words, 59 mixes of letters and digits.
const char *const listTable[] = {
    "12345678", "11111111", "87654321", "00000000", "12341234", "88888888", "11223344", "12121212",
    "22222222", "99999999", "55555555", "33333333", "44444444", "66666666", "77777777", "12345679",
    "98765432", "10203040", "13131313", "11112222", "12344321", "01234567", "23456789", "11221122",
    "14141414", "69696969", "10101010", "20202020", "12312312", "78787878", "96969696", "25802580",
    "74107410", "14725836", "15975357", "21436587", "19191919", "qwertyuiop", "basketball", "strawberry",
    "password1", "password123", "iloveyou1", "abc12345", "qwerty123", "1q2w3e4r", "1qaz2wsx", "zaq12wsx",
    "passw0rd", "letmein1", "welcome1", "welcome123", "monkey123", "dragon123", "football1", "baseball1",
    "sunshine1", "princess1", "charlie1", "shadow123", "master123", "superman1", "michael1", "jennifer1",
    "jordan23", "hunter123", "trustno1", "freedom1", "killer123", "batman123", "starwars1", "summer2020",
    "winter2021", "spring2019", "admin123", "admin1234", "qwerty1234", "asdf1234", "zxcv1234", "abcd1234",
    "test1234", "pass1234", "love1234", "aa123456", "a1234567", "q1w2e3r4", "1234abcd", "12345abc",
    "123qweasd", "iloveyou2", "computer1", "internet1", "samsung1", "liverpool1", "chelsea1", "arsenal1",
    "password1!", "p@ssw0rd", "qwerty123!",
};
// The last two entries spell their accented letters as UTF-8 bytes, each as one composed
// character; a decomposed spelling doesn't match. A hex escape runs on through any hex digits
// after it, so a letter from a to f can't directly follow one in the same literal.
const char *const wordTable[] = {
    "password", "dragon", "monkey", "shadow", "master", "sunshine", "princess", "football", "baseball",
    "welcome", "iloveyou", "letmein", "qwerty", "trustno", "freedom", "whatever", "superman", "batman",
    "starwars", "computer", "internet", "samsung", "liverpool", "chelsea", "arsenal", "mustang", "charlie",
    "michael", "jennifer", "jordan", "hunter", "killer", "summer", "winter", "spring", "autumn", "flower",
    "flowers", "garden", "orange", "banana", "apple", "cherry", "lemon", "mango", "peach", "pepper", "ginger",
    "cookie", "chocolate", "butter", "cheese", "coffee", "secret", "purple", "yellow", "silver", "golden",
    "diamond", "crystal", "rainbow", "thunder", "lightning", "dolphin", "tiger", "lion", "eagle", "falcon",
    "phoenix", "panther", "jaguar", "cowboy", "soccer", "hockey", "tennis", "guitar", "music", "dancer",
    "angel", "angels", "heaven", "forever", "family", "friends", "friend", "lovely", "lover", "beautiful",
    "pretty", "darling", "sweetie", "honey", "baby", "babygirl", "babyboy", "kitten", "puppy", "doggie",
    "pokemon", "nintendo", "matrix", "mercedes", "ferrari", "porsche", "corvette", "harley", "yankees",
    "cowboys", "steelers", "lakers", "pirate", "ninja", "hello", "goodbye", "london", "paris", "berlin",
    "madrid", "tokyo", "canada", "america", "mexico", "brazil", "germany", "france", "spain", "italy",
    "russia", "india", "china", "japan", "school", "teacher", "student", "doctor", "nurse", "police",
    "soldier", "captain", "knight", "wizard", "magic", "legend", "hero", "zombie", "vampire", "monster",
    "dinosaur", "unicorn", "butterfly", "bubbles", "sparkle", "glitter", "sunflower", "blossom", "summertime",
    "moonlight", "starlight", "midnight", "morning", "evening", "weekend", "holiday", "vacation", "chicken",
    "turkey", "bacon", "pizza", "burger", "pancake", "muffin", "cupcake", "candy", "sugar", "vanilla",
    "strawberry", "qwertyuiop", "basketball", "buster", "tigger", "maggie", "bailey", "daisy", "molly",
    "rocky", "bandit", "smokey", "jasmine", "ashley", "amanda", "jessica", "nicole", "andrew", "joshua",
    "daniel", "thomas", "robert", "william", "matthew", "anthony", "blessed", "warrior", "sunset",
    "caf\xc3\xa9", "na\xc3\xafve",
};
// Kept as text because leading zeros matter, as in "098765". Overlap with the longer numbers is
// harmless: "123456" also lies within "12345678".
const char *const pinTable[] = {
    "123456", "111111", "000000", "654321", "123123", "121212", "112233", "666666", "777777", "888888",
    "999999", "222222", "333333", "444444", "555555", "123321", "159753", "147258", "258369", "789456",
    "456123", "102030", "101010", "131313", "141414", "696969", "200000", "100000", "098765", "987654",
    "123654", "112211", "121314", "010101", "070707", "123789", "147852", "159357", "246810", "135790",
};

// Takes the array by reference so that N comes from its type; a plain pointer wouldn't compile.
// Entries are read as UTF-8, which the accented words need, and duplicates collapse in the set.
template <std::size_t N>
QSet<QString> setOf(const char *const (&table)[N])
{
    QSet<QString> out;
    out.reserve(qsizetype(N));
    for (const char *entry : table)
        out.insert(QString::fromUtf8(entry));
    return out;
}

} // namespace

const QSet<QString> &list()
{
    static const QSet<QString> set = setOf(listTable);
    return set;
}

const QSet<QString> &words()
{
    static const QSet<QString> set = setOf(wordTable);
    return set;
}

// Joins the all-digit entries of list() that have at least six characters with the six-digit
// table. "12345678" is taken, "abc12345" is not.
const QStringList &commonPINs()
{
    static const QStringList pins = [] {
        QStringList out;
        for (const QString &entry : list())
            if (entry.size() >= 6 && std::all_of(entry.begin(), entry.end(), [](QChar c) { return c.isDigit(); }))
                out.append(entry);
        // A QSet has no dependable order, so sorting keeps this part the same from run to run. The
        // table's entries follow in their own order, so the whole list isn't sorted and can't be
        // searched by halves.
        std::sort(out.begin(), out.end());
        for (const char *pin : pinTable)
            out.append(QString::fromLatin1(pin));
        return out;
    }();
    return pins;
}

// Looks for a PIN anywhere in the text, not just as the whole of it: "x123456y" matches, while
// "12-34-56" doesn't because the digits must be adjacent. Empty text gives false.
bool containsCommonPIN(const QString &text)
{
    const QStringList &pins = commonPINs();
    return std::any_of(pins.begin(), pins.end(), [&](const QString &pin) { return text.contains(pin); });
}

} // namespace tovra::CommonCredentials
