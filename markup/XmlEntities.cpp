// The named character references: the 252 of HTML 4.01 plus "apos".
//
// 130 buckets chosen by the hash of the lower-case name (x_Hash(name, 130)). Each bucket is a
// string of entries: one digit with the name's length, the code point in four decimal digits,
// then the name. Where two standard names differ only in letter case the one with a capital
// letter comes first, so the folded lookup finds it.
#include "XmlEntities.h"

#include <cstring>

namespace {

// A bucket's position in the array is its hash, so the empty strings must stay to keep later
// buckets in place, and the number 130 must agree with the divisor in BucketOf. A new entry goes
// where its lower-case name hashes: "amp" sums to 97 + 109 + 112 = 318, and 318 % 130 = 58. Among
// entries with the same name in a bucket, the earlier one wins: "beta" gives 914, not 946.
const char* const kEntityBuckets[130] = {
    "60216oslash60217ugrave60248oslash60249ugrave",  // 0
    "60221yacute60253yacute50937omega50969omega58968lceil",  // 1
    "50206icirc50238icirc50916delta50948delta68472weierp",  // 2
    "40185sup1",  // 3
    "40178sup268970lfloor",  // 4
    "60164curren40179sup350922kappa50954kappa58212mdash",  // 5
    "58211ndash59830diams",  // 6
    "68855otimes58969rceil",  // 7
    "50212ocirc50244ocirc50338oelig50339oelig58482trade",  // 8
    "50197aring50229aring50931sigma50963sigma",  // 9
    "50180acute50732tilde68971rfloor",  // 10
    "68249lsaquo",  // 11
    "68201thinsp58734infin",  // 12
    "50161iexcl",  // 13
    "50219ucirc50251ucirc50920theta50952theta",  // 14
    "58254oline",  // 15
    "58260frasl68727lowast",  // 16
    "60191iquest68250rsaquo59827clubs",  // 17
    "50181micro58629crarr",  // 18
    "58222bdquo",  // 19
    "",  // 20
    "60177plusmn58243prime58242prime",  // 21
    "40914beta40946beta",  // 22
    "",  // 23
    "",  // 24
    "",  // 25
    "50171laquo50215times",  // 26
    "40710circ",  // 27
    "49001lang",  // 28
    "40175macr58220ldquo",  // 29
    "50163pound40182para48476real",  // 30
    "",  // 31
    "50187raquo58713notin",  // 32
    "50223szlig50978upsih48773cong",  // 33
    "58218sbquo58776asymp58801equiv49002rang",  // 34
    "50222thorn50254thorn40402fnof58221rdquo48659darr48595darr",  // 35
    "40162cent58722minus",  // 36
    "40170ordf58707exist",  // 37
    "",  // 38
    "40921iota40953iota48660harr48596harr58709empty",  // 39
    "",  // 40
    "40167sect40196auml40228auml48226bull48838sube",  // 41
    "",  // 42
    "48656larr48592larr58853oplus",  // 43
    "30176deg40186ordm58216lsquo",  // 44
    "40039apos40160nbsp40203euml40235euml48712isin",  // 45
    "40918zeta40950zeta",  // 46
    "48195emsp48719prod38743and",  // 47
    "30935chi30967chi48194ensp38745cap",  // 48
    "40207iuml40239iuml48658rarr48594rarr48706part48869perp",  // 49
    "58217rsquo38736ang48836nsub",  // 50
    "",  // 51
    "48657uarr48593uarr48901sdot",  // 52
    "40169copy48364euro",  // 53
    "30919eta30951eta",  // 54
    "40214ouml40246ouml48839supe",  // 55
    "",  // 56
    "",  // 57
    "30038amp30174reg",  // 58
    "48733prop",  // 59
    "",  // 60
    "30208eth40220uuml30240eth40252uuml30934phi30966phi",  // 61
    "",  // 62
    "",  // 63
    "",  // 64
    "40376yuml40255yuml",  // 65
    "",  // 66
    "40034quot48204zwnj",  // 67
    "38746cup68756there4",  // 68
    "30929rho30961rho38764sim",  // 69
    "30932tau30964tau38834sub",  // 70
    "38206lrm38207rlm38747int",  // 71
    "30165yen30936psi30968psi",  // 72
    "",  // 73
    "30168uml28805ge",  // 74
    "30982piv",  // 75
    "",  // 76
    "30172not",  // 77
    "",  // 78
    "28804le",  // 79
    "30173shy",  // 80
    "38721sum28800ne39674loz",  // 81
    "",  // 82
    "",  // 83
    "38835sup",  // 84
    "28715ni",  // 85
    "",  // 86
    "20928pi20960pi38205zwj",  // 87
    "",  // 88
    "20062gt60923lambda60955lambda",  // 89
    "",  // 90
    "",  // 91
    "60199ccedil60231ccedil",  // 92
    "",  // 93
    "20060lt",  // 94
    "20926xi20958xi28744or",  // 95
    "20924mu20956mu",  // 96
    "20925nu20957nu",  // 97
    "68225dagger68224dagger",  // 98
    "80977thetasym",  // 99
    "",  // 100
    "",  // 101
    "",  // 102
    "78501alefsym",  // 103
    "",  // 104
    "",  // 105
    "",  // 106
    "60193aacute60195atilde60225aacute60227atilde",  // 107
    "",  // 108
    "60247divide70927omicron70959omicron",  // 109
    "60192agrave60224agrave",  // 110
    "60201eacute60233eacute60962sigmaf",  // 111
    "70917epsilon70949epsilon",  // 112
    "",  // 113
    "60200egrave60232egrave",  // 114
    "60205iacute60237iacute",  // 115
    "",  // 116
    "",  // 117
    "60204igrave60236igrave68230hellip",  // 118
    "60166brvbar",  // 119
    "60209ntilde60241ntilde68704forall58711nabla69824spades",  // 120
    "60183middot60189frac1260211oacute60213otilde60243oacute60245otilde",  // 121
    "",  // 122
    "50184cedil60188frac14",  // 123
    "50194acirc50198aelig60210ograve50226acirc50230aelig60242ograve",  // 124
    "60190frac3450915gamma50947gamma58465image58730radic",  // 125
    "60352scaron60353scaron",  // 126
    "60218uacute60250uacute69829hearts",  // 127
    "50202ecirc50234ecirc50913alpha70933upsilon50945alpha70965upsilon",  // 128
    "68240permil",  // 129
};

// Adds up the character codes and takes the remainder, so letter order does not matter and names
// with equal sums share a bucket. For "lt", 108 + 116 = 224, and 224 % 130 = 94.
int BucketOf(const char* name, int length) {
  unsigned sum = 0;
  // The cast to signed char gives bytes above 127 the same value whether plain char is signed or
  // not; negative values wrap in the unsigned sum.
  for (int i = 0; i < length; ++i) sum += static_cast<unsigned>(static_cast<int>(static_cast<signed char>(name[i])));
  // The unsigned remainder lies in 0 to 129, a valid index for whatever bytes the name holds; a
  // signed one could be negative.
  return static_cast<int>(sum % 130u);
}

}  // namespace

// Scans the one bucket that BucketOf selects and decodes the first entry with this exact name.
// Nothing is folded here, so the caller passes lower case: "LT" hashes to bucket 30 and finds
// nothing. The name needs no terminator, as only length characters are read.
int XmlEntityCodePoint(const char* name, int length) {
  // Names in the table have 2 to 8 characters, from "lt" to "thetasym". Other lengths, zero and
  // negative ones included, return before the name is read.
  if (length < 2 || length > 8) return 0;
  // Entries have no separator, so the length digit alone leads to the next one: "60189frac12"
  // advances 5 + 6 = 11 characters, to "60211oacute". A wrong digit would misread the rest of the
  // bucket. An empty bucket ends the loop at once.
  for (const char* entry = kEntityBuckets[BucketOf(name, length)]; *entry; entry += 5 + (entry[0] - '0')) {
    // Comparing lengths first keeps a mere prefix from matching and keeps memcmp within the
    // entry's name.
    if (entry[0] - '0' == length && std::memcmp(entry + 5, name, static_cast<size_t>(length)) == 0) {
      // The four digits are zero-padded, so "0038" gives 38, and no code point above 9999 fits the
      // format.
      return (entry[1] - '0') * 1000 + (entry[2] - '0') * 100 + (entry[3] - '0') * 10 + (entry[4] - '0');
    }
  }
  // No entry has the code point 0, so this result cannot be confused with a match.
  return 0;
}
