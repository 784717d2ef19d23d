/*
 * Maps export names to their fixed call numbers 1 to 48 and back through one table, and folds a
 * call number into an error code so that a failing export's return value names both the function
 * and the error. Both lookups walk the table in order until the {-1, nullptr} row, so that row
 * must stay last and no real row may use -1.
 */
#include "core/call_numbers.h"

#include <cstring>

constexpr FunctionNumberRow function_numbers[] = {
    {1, "Zk_Close_Driver"},
    {2, "Zk_Config_Ability_Generate_IRQ"},
    {3, "Zk_Config_Acquisition"},
    {4, "Zk_Config_Buffer_Timing"},
    {5, "Zk_Config_DIO"},
    {6, "Zk_Config_IRQTimer"},
    {7, "Zk_Config_ScanCounter"},
    {8, "Zk_Driver_Version"},
    {9, "Zk_Get_Buffer_Data"},
    {10, "Zk_Get_Buffer_Status"},
    {11, "Zk_Get_Counter"},
    {12, "Zk_Get_Counter_Status"},
    {13, "Zk_Get_DeviceName"},
    {14, "Zk_Get_DeviceType"},
    {15, "Zk_Get_DI"},
    {16, "Zk_Get_ErrorMessage"},
    {17, "Zk_Get_Info_DeviceName"},
    {18, "Zk_Get_Info_DeviceType"},
    {19, "Zk_Get_Number_Of_Devices"},
    {20, "Zk_Get_Number_Of_Types"},
    {21, "Zk_Get_SingleAcquisition"},
    {22, "Zk_Get_State_Buffer_Data_Input"},
    {23, "Zk_Init_Driver"},
    {24, "Zk_Load_Counter"},
    {25, "Zk_Load_Counter_Status"},
    {26, "Zk_Save_Counter"},
    {27, "Zk_Save_Counter_Parameters"},
    {28, "Zk_Save_StartStop_Counter"},
    {29, "Zk_Set_AO"},
    {30, "Zk_Set_Counter"},
    {31, "Zk_Set_Counter_Parameters"},
    {32, "Zk_Set_DO"},
    {33, "Zk_Set_Parameters"},
    {34, "Zk_Start_Acquisition"},
    {35, "Zk_Start_Buffer_Data_Request"},
    {36, "Zk_Start_Counter"},
    {37, "Zk_Stop_Acquisition"},
    {38, "Zk_Stop_Buffer_Data_Request"},
    {39, "Zk_Stop_Counter"},
    {40, "Zk_Visual_Administrate"},
    {41, "Zk_Visual_Parameters"},
    {42, "Zk_Wait_For_IRQ"},
    {43, "Zk_Write_DevEE"},
    {44, "Zk_Read_DevEE"},
    {45, "Zk_Size_DevEE"},
    {46, "Zk_Get_Parameters"},
    {47, "Zk_Read_PCIReg"},
    {48, "Zk_Write_PCIReg"},
    {-1, nullptr},
};

int call_number_of(const char* name) {
    // A null name gives 0, as an unknown name does, so call_code then returns the bare code.
    if (!name) return 0;
    for (const FunctionNumberRow* row = function_numbers; row->number != -1; ++row)
        if (std::strcmp(row->name, name) == 0) return row->number;
    return 0;
}

// Number 0, negative numbers and any number above 48 find no row and give null.
const char* function_name_of(int number) {
    for (const FunctionNumberRow* row = function_numbers; row->number != -1; ++row)
        if (row->number == number) return row->name;
    return nullptr;
}

int call_code(const char* name, int code) {
    const int number = call_number_of(name);
    // Example: Zk_Set_AO is number 29, so code 106 becomes 29 * 1000 + 106 = 29106; an unknown
    // name leaves 106 as it is.
    return number > 0 ? number * 1000 + code : code;
}
