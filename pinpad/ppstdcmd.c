/* Standard-protocol commands: one function per PP_ command, with the field
 * lengths the protocol fixes and the length checks of the answers. */
#include <windows.h>
#include <string.h>

#include "pinpad/ppstd.h"

/* Passed to STD_Exchange by the blocking commands here, except PP_FinishChip, which passes
   FINISH_TIMEOUT. */
#define BLOCKING_TIMEOUT  10000
#define FINISH_TIMEOUT    20000

/* The PP_ functions get their input without a length, so they use this to read the decimal counts
   inside the text and work out how much to send. The text must therefore hold at least offset +
   width characters. */
static int digits(const char *text, int offset, int width)
{
    return STD_Decimal((const unsigned char *)text + offset, width);
}

/* Copies the answer's first field when check accepts its length. */
static int blockingAnswer(char *output, int outputSize,
                          int (*check)(const unsigned char *field, int length, const void *ctx),
                          const void *ctx)
{
    const unsigned char *field;
    int length = STD_NextField(&field);
    /* Set before the checks, so it also holds the length, even a negative one, of an answer that
       is then refused with STD_RSPERR. */
    STD_LastFieldLength = length;
    /* The order matters: a negative length is refused first, so check does not see one and the
       cast for memcpy is valid. An answer that exactly fills outputSize is accepted, and no
       terminator is added. */
    if (length < 0 || !check(field, length, ctx) || length > outputSize)
        return STD_RSPERR;
    memcpy(output, field, (size_t)length);
    return STD_OK;
}

/* The command is started only when STD_CheckIdle agrees; otherwise its code goes back to the
   caller and nothing is started. */
static int startBlocking(int index)
{
    int result = STD_CheckIdle();
    if (result == STD_OK)
        STD_CommandStart(index);
    return result;
}

/* ctx points to the expected length as an int. exchangeExact passes the address of its own
   parameter, which is still alive because the check runs inside that call. */
static int exactLength(const unsigned char *field, int length, const void *ctx)
{
    (void)field;
    return length == *(const int *)ctx;
}

/* Start, one field, exchange, answer: the first step that fails ends the sequence, so output is
   written only when all of them succeed. */
static int exchangeExact(int index, const char *input, int inputLength, int answerLength,
                         char *output, int outputSize)
{
    int result = startBlocking(index);
    if (result != STD_OK)
        return result;
    if ((result = STD_AddField(input, inputLength)) != STD_OK)
        return result;
    if ((result = STD_Exchange(BLOCKING_TIMEOUT)) != STD_OK)
        return result;
    return blockingAnswer(output, outputSize, exactLength, &answerLength);
}

int PP_Display(const char *message)
{
    return PP_DisplayImpl(STD_DSP, message);
}

/* For index "00" the answer must be 100 characters long. For any other index the two digits at
   offset 40 count pairs that follow the first 42 characters: "05" there requires 42 + 10 = 52. */
static int infoLength(const unsigned char *field, int length, const void *ctx)
{
    const char *index = (const char *)ctx;
    /* Makes sure the two digits at offsets 40 and 41 exist before they are read below. */
    if (length < 42)
        return 0;
    if (index[0] == '0' && index[1] == '0')
        return length == 100;
    return length == 42 + 2 * STD_Decimal(field + 40, 2);
}

int PP_GetInfo(const char *index, char *output, int outputSize)
{
    int result = startBlocking(STD_GIN);
    if (result != STD_OK)
        return result;
    STD_AddField(index, 2);
    if ((result = STD_Exchange(BLOCKING_TIMEOUT)) != STD_OK)
        return result;
    return blockingAnswer(output, outputSize, infoLength, index);
}

int PP_GetDUKPT(const char *input, char *output, int outputSize)
{
    return exchangeExact(STD_GDU, input, 3, 20, output, outputSize);
}

int PP_GetTimeStamp(const char *acquirer, char *output, int outputSize)
{
    return exchangeExact(STD_GTS, acquirer, 2, 10, output, outputSize);
}

int PP_EncryptBuffer(const char *input, char *output, int outputSize)
{
    return exchangeExact(STD_ENB, input, 51, 16, output, outputSize);
}

/* For commands with no answer field to hand out, so the result of STD_Exchange is the final one. A
   NULL input sends the command without a field, as PP_TableLoadEnd does. */
static int sendBlocking(int index, const char *input, int inputLength)
{
    int result = startBlocking(index);
    if (result != STD_OK)
        return result;
    if (input && (result = STD_AddField(input, inputLength)) != STD_OK)
        return result;
    return STD_Exchange(BLOCKING_TIMEOUT);
}

int PP_TableLoadInit(const char *input)
{
    return sendBlocking(STD_TLI, input, 12);
}

int PP_TableLoadRec(const char *input)
{
    /* The first two digits count the records, and the walk adds up their lengths to find the end
       of the input. With "02", a record starting "010" and one starting "007", length goes from 2
       to 12 to 19. */
    int count = digits(input, 0, 2), length = 2, i;
    /* Each record starts with its own three-digit total length. */
    for (i = 0; i < count; i++) {
        /* Tested before the three digits are read and again after they are added, so no length
           prefix beyond STD_REQUEST_SIZE is read. This happens before sendBlocking, so STD_TOOLONG
           leaves no command started. */
        if (length + 3 > STD_REQUEST_SIZE)
            return STD_TOOLONG;
        length += digits(input, length, 3);
        if (length > STD_REQUEST_SIZE)
            return STD_TOOLONG;
    }
    return sendBlocking(STD_TLR, input, length);
}

int PP_TableLoadEnd(void)
{
    return sendBlocking(STD_TLE, NULL, 0);
}

/* Three counts must add up to the whole length: e at offset 1 counts pairs, m after them counts
   pairs, and the last one counts single characters. With e = 2 and m = 1 the last count stands at
   p = 12, and if it reads 5 the length must be 20. */
static int finishLength(const unsigned char *field, int length, const void *ctx)
{
    int e, m, p;
    (void)ctx;
    if (length < 4)
        return 0;
    e = STD_Decimal(field + 1, 3);
    /* Each count is read only once the ones before it have shown that it lies inside the field. */
    if (4 + 2 * e + 2 > length)
        return 0;
    m = STD_Decimal(field + 4 + 2 * e, 2);
    p = 6 + 2 * e + 2 * m;
    if (p + 3 > length)
        return 0;
    return length == p + 3 + STD_Decimal(field + p, 3);
}

int PP_FinishChip(const char *input1, const char *input2, char *output, int outputSize)
{
    /* Two counts inside input1 give its length: a counts pairs starting at offset 7, and b, right
       after them, counts single characters. With a = 2 and b = 5, the field is 10 + 4 + 5 = 19
       characters. */
    int a = digits(input1, 4, 3);
    int b = digits(input1, 7 + 2 * a, 3);
    int result = startBlocking(STD_FNC);
    if (result != STD_OK)
        return result;
    if ((result = STD_AddField(input1, 10 + 2 * a + b)) != STD_OK
        || (result = STD_AddField(input2, 3 + 2 * digits(input2, 0, 3))) != STD_OK)
        return result;
    if ((result = STD_Exchange(FINISH_TIMEOUT)) != STD_OK)
        return result;
    return blockingAnswer(output, outputSize, finishLength, NULL);
}

/* ---- started commands --------------------------------------------------- */

static int sendStarted(int index, int result)
{
    if (result == STD_OK)
        result = STD_FrameSend();
    if (result == STD_OK)
        STD_SetPending(index);
    return result;
}

static int getCardFieldLength(const char *input)
{
    int list;
    /* With KeepGCRListLen at zero and anything but "00" at offsets 2 and 3, only the first 38
       characters are sent and the list is left out. */
    if (KeepGCRListLen == 0 && !(input[2] == '0' && input[3] == '0'))
        return 38;
    /* The two digits at offset 38 count list entries of four characters, so "03" gives 52. When
       KeepGCRListLen is set, a '0' directly after the list is sent too, making 53. */
    list = 40 + 4 * digits(input, 38, 2);
    if (KeepGCRListLen != 0 && input[list] == '0')
        list++;
    return list;
}

int PP_StartGetCard(const char *input)
{
    int result = startBlocking(STD_GCR);
    if (result == STD_OK)
        result = STD_AddField(input, getCardFieldLength(input));
    return sendStarted(STD_GCR, result);
}

/* Sends the same command as PP_StartGetCard but without a field, and PP_GetCard polls for its
   answer in the same way. */
int PP_ResumeGetCard(void)
{
    return sendStarted(STD_GCR, startBlocking(STD_GCR));
}

/* The three digits at offset 339 count what follows the first 342 characters, so "020" requires
   362. Unlike the checks for blocking answers, which return true or false, the ones given to
   STD_Poll return the length or -1. */
static int cardLength(const unsigned char *field, int length)
{
    if (length <= 341 || length != 342 + STD_Decimal(field + 339, 3))
        return -1;
    return length;
}

int PP_GetCard(char *output, int outputSize, char *message)
{
    return STD_Poll(STD_GCR, output, outputSize, message, cardLength);
}

int PP_StartGoOnChip(const char *input1, const char *input2, const char *input3)
{
    int result = startBlocking(STD_GOC);
    /* The first field has 86 fixed characters, the last three of which count what follows: "010"
       makes 96. The other two fields are three digits followed by twice that many characters. */
    if (result == STD_OK)
        result = STD_AddField(input1, 86 + digits(input1, 83, 3));
    if (result == STD_OK)
        result = STD_AddField(input2, 3 + 2 * digits(input2, 0, 3));
    if (result == STD_OK)
        result = STD_AddField(input3, 3 + 2 * digits(input3, 0, 3));
    return sendStarted(STD_GOC, result);
}

static int chipLength(const unsigned char *field, int length)
{
    int d;
    if (length <= 47)
        return -1;
    d = STD_Decimal(field + 42, 3);
    /* The second count comes after 2 * d characters, so its place is checked before it is read.
       With d = 3 it stands at offset 51, and if it reads 4 the length must be 48 + 6 + 4 = 58. */
    if (45 + 2 * d + 3 > length)
        return -1;
    return length == 48 + 2 * d + STD_Decimal(field + 45 + 2 * d, 3) ? length : -1;
}

int PP_GoOnChip(char *output, int outputSize, char *message)
{
    return STD_Poll(STD_GOC, output, outputSize, message, chipLength);
}

int PP_StartGetPIN(const char *input)
{
    int result = startBlocking(STD_GPN), entries;
    if (result != STD_OK)
        return result;
    /* The character at offset 56 sets the number of 36-character entries, so it must be a digit
       from 1 to 9 before it is used. '2' gives 57 + 72 = 129 characters. */
    if (input[56] < '1' || input[56] > '9')
        return STD_INVPARM;
    entries = input[56] - '0';
    return sendStarted(STD_GPN, STD_AddField(input, 57 + 36 * entries));
}

static int pinLength(const unsigned char *field, int length)
{
    (void)field;
    return length == 36 ? length : -1;
}

int PP_GetPIN(char *output, int outputSize, char *message)
{
    return STD_Poll(STD_GPN, output, outputSize, message, pinLength);
}

int PP_StartRemoveCard(const char *message)
{
    char text[32];
    /* The field is exactly 32 characters: longer text is cut, shorter text is padded with spaces,
       and NULL sends 32 spaces. text holds no terminator, since its length is passed on its own. */
    size_t length = message ? strnlen(message, 32) : 0;
    int result = startBlocking(STD_RMC);
    memset(text, ' ', sizeof text);
    memcpy(text, message ? message : "", length);
    if (result == STD_OK)
        result = STD_AddField(text, 32);
    return sendStarted(STD_RMC, result);
}

int PP_RemoveCard(char *message)
{
    return STD_Poll(STD_RMC, NULL, 0, message, NULL);
}

int PP_StartGenericCmd(const char *input)
{
    int result = startBlocking(STD_GEN);
    if (result == STD_OK)
        result = STD_AddField(input, 5 + digits(input, 2, 3));
    return sendStarted(STD_GEN, result);
}

static int genericLength(const unsigned char *field, int length)
{
    if (length <= 2 || length != 3 + STD_Decimal(field, 3))
        return -1;
    return length;
}

int PP_GenericCmd(char *output, int outputSize, char *message)
{
    return STD_Poll(STD_GEN, output, outputSize, message, genericLength);
}

int PP_StartChipDirect(const char *input)
{
    int result = startBlocking(STD_CHP), count, length;
    if (result != STD_OK)
        return result;
    count = digits(input, 2, 3);
    /* With '3' at offset 1 the count must be 4 and the length is fixed at 46. Otherwise the count
       stands for pairs after the first five characters, so 6 sends 17. */
    if (input[1] == '3') {
        if (count != 4)
            return STD_INVPARM;
        length = 46;
    } else {
        length = 5 + 2 * count;
    }
    return sendStarted(STD_CHP, STD_AddField(input, length));
}

/* The count stands for pairs of characters, so "004" requires a length of 3 + 8 = 11. */
static int directLength(const unsigned char *field, int length)
{
    if (length < 3 || length != 3 + 2 * STD_Decimal(field, 3))
        return -1;
    return length;
}

int PP_ChipDirect(char *output, int outputSize)
{
    return STD_Poll(STD_CHP, output, outputSize, NULL, directLength);
}
