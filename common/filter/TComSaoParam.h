// SAO parameters of one CTU and component, shared by the SAO decision, application and syntax.
#ifndef ZOLT_TCOMSAOPARAM_H
#define ZOLT_TCOMSAOPARAM_H

namespace zolt {

// SAO type codes: -1 none, 0..3 edge offset class, 4 band offset.
enum SaoTypeCode
{
    SAO_NONE = -1,
    SAO_EO_0 = 0,
    SAO_EO_1 = 1,
    SAO_EO_2 = 2,
    SAO_EO_3 = 3,
    SAO_BO = 4
};

typedef struct _SaoLcuParam
{
    bool mergeUp;
    bool mergeLeft;
    int  type;           // SaoTypeCode; Cr shares Cb's type and edge class
    int  bandPosition;   // first of the four consecutive bands (band offset only)
    int  offsets[4];
    int  part;           // quad-tree part the parameters came from
    int  partTemp;
    int  offsetCount;    // 4 when SAO is applied
} SaoLcuParam;

} // namespace zolt

#endif // ZOLT_TCOMSAOPARAM_H
